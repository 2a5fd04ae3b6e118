#include "http/join_page.h"

namespace quon::relay {
namespace {

constexpr std::string_view kTemplate = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Join office {CODE} on Quon</title>
<style>
  body { margin: 0; min-height: 100vh; display: grid; place-items: center;
         background: #101014; color: #f4f4f6;
         font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
  main { max-width: 420px; padding: 28px; margin: 16px; border-radius: 18px;
         background: #1c1c20; border: 1px solid rgba(255,255,255,.1); }
  h1 { font-size: 20px; margin: 0 0 8px; letter-spacing: -.015em; }
  .code { font-weight: 600; letter-spacing: .08em; }
  .link { display: flex; gap: 8px; margin: 18px 0; }
  .link a { flex: 1; min-width: 0; padding: 9px 11px; border-radius: 10px; color: inherit;
            background: #ffffff0f; border: 1px solid rgba(255,255,255,.14);
            overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  button { padding: 9px 16px; border: 0; border-radius: 10px; font: inherit; font-weight: 600;
           background: #f4f4f6; color: #101014; cursor: pointer; }
  .dim { color: #a1a1aa; font-size: 13.5px; margin: 0; }
</style>
</head>
<body>
<main>
  <h1>Play quick games while your AI agents work</h1>
  <p>You are invited to office <span class="code">{CODE}</span> on Quon.</p>
  <div class="link">
    <a id="link" href="quon://join/{CODE}">quon://join/{CODE}</a>
    <button id="copy" type="button">Copy link</button>
  </div>
  <p class="dim">New to Quon? Copy the link, then install and start Quon: on its first start it finds the link and offers to join this office.</p>
</main>
<script>
  const link = document.getElementById("link").href;
  const button = document.getElementById("copy");
  function copied() {
    button.textContent = "Copied \u2713";
    setTimeout(() => { button.textContent = "Copy link"; }, 1800);
  }
  function copyBySelection() {
    const box = document.createElement("textarea");
    box.value = link;
    document.body.appendChild(box);
    box.select();
    const ok = document.execCommand("copy");
    box.remove();
    if (ok) copied();
  }
  button.addEventListener("click", () => {
    if (navigator.clipboard) navigator.clipboard.writeText(link).then(copied, copyBySelection);
    else copyBySelection();
  });
</script>
</body>
</html>
)html";

}  // namespace

std::string join_page_html(std::string_view code) {
  std::string page(kTemplate);
  constexpr std::string_view kSlot = "{CODE}";
  for (auto at = page.find(kSlot); at != std::string::npos; at = page.find(kSlot, at + code.size()))
    page.replace(at, kSlot.size(), code);
  return page;
}

}  // namespace quon::relay
