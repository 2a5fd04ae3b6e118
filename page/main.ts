// Page start-up.
import { nativeHost } from "./host";

const host = nativeHost();
const app = document.getElementById("app")!;
const card = document.createElement("section");
card.className = "card";
card.textContent = "Quon";
app.append(card);

host.listen("tray", async (item) => {
  if (item !== "play") return;
  await host.invoke("show_popup");
  await host.invoke("resize_popup", { height: Math.ceil(card.getBoundingClientRect().height) });
});
void host.invoke("host_os");
