// Small stand-ins for the model APIs the agent CLIs call: Anthropic Messages
// and OpenAI Responses, both streaming server-sent events, on 127.0.0.1.
// A prompt that contains "QUON-SLOW" gets a reply that never finishes (to be
// interrupted); one that contains "QUON-FAIL" gets an API error.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";

export const slowMarker = "QUON-SLOW";
export const failMarker = "QUON-FAIL";
export const replyText = "Hello from the fake model.";

export interface FakeModel {
  url: string;
  /** Paths of the requests served so far. */
  requests: string[];
  close(): Promise<void>;
}

async function body(request: IncomingMessage): Promise<any> {
  const chunks: Buffer[] = [];
  for await (const chunk of request) chunks.push(chunk as Buffer);
  try {
    return JSON.parse(Buffer.concat(chunks).toString() || "{}");
  } catch {
    return {};
  }
}

/** The text of the newest user turn, wherever the API keeps it. */
function lastUserText(value: unknown): string {
  const text = JSON.stringify(value ?? "");
  const user = text.lastIndexOf('"role":"user"');
  return user < 0 ? text : text.slice(user);
}

function sse(response: ServerResponse, events: { event: string; data: unknown }[], end = true): void {
  response.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  for (const { event, data } of events) response.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
  if (end) response.end();
}

async function listen(handle: (request: IncomingMessage, response: ServerResponse) => Promise<void>): Promise<FakeModel> {
  const requests: string[] = [];
  const open = new Set<ServerResponse>();
  const server: Server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    open.add(response);
    response.on("close", () => open.delete(response));
    handle(request, response).catch(() => response.destroy());
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const address = server.address();
  if (!address || typeof address === "string") throw new Error("fake model: no address");
  return {
    url: `http://127.0.0.1:${address.port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const response of open) response.destroy();
        server.close(() => resolve());
      }),
  };
}

/** Anthropic Messages: POST /v1/messages, streamed or not. */
export function fakeAnthropic(): Promise<FakeModel> {
  return listen(async (request, response) => {
    const url = request.url ?? "";
    const payload = await body(request);
    if (request.method !== "POST" || !url.startsWith("/v1/messages")) {
      response.writeHead(404, { "content-type": "application/json" }).end("{}");
      return;
    }
    if (url.startsWith("/v1/messages/count_tokens")) {
      response.writeHead(200, { "content-type": "application/json" }).end('{"input_tokens":10}');
      return;
    }
    const prompt = lastUserText(payload.messages);
    // A failed turn stays in the history, merged into the next user turn: the slow marker wins.
    if (prompt.includes(failMarker) && !prompt.includes(slowMarker)) {
      const error = { type: "error", error: { type: "invalid_request_error", message: "refused by the fake model" } };
      response.writeHead(400, { "content-type": "application/json" }).end(JSON.stringify(error));
      return;
    }
    const model = payload.model ?? "claude-fake";
    const message = { id: "msg_fake", type: "message", role: "assistant", model, content: [], stop_reason: null };
    const usage = { input_tokens: 10, output_tokens: 5, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 };
    if (!payload.stream) {
      const done = { ...message, content: [{ type: "text", text: replyText }], stop_reason: "end_turn", usage };
      response.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(done));
      return;
    }
    const start = { event: "message_start", data: { type: "message_start", message: { ...message, usage } } };
    const block = { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } };
    if (prompt.includes(slowMarker)) {
      // Starts a reply and never finishes it, until the client goes away.
      sse(response, [start, { event: "content_block_start", data: block }], false);
      return;
    }
    sse(response, [
      start,
      { event: "content_block_start", data: block },
      {
        event: "content_block_delta",
        data: { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: replyText } },
      },
      { event: "content_block_stop", data: { type: "content_block_stop", index: 0 } },
      {
        event: "message_delta",
        data: { type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: 5 } },
      },
      { event: "message_stop", data: { type: "message_stop" } },
    ]);
  });
}

/** OpenAI Responses: POST /v1/responses, streamed. */
export function fakeOpenAI(): Promise<FakeModel> {
  return listen(async (request, response) => {
    const url = request.url ?? "";
    const payload = await body(request);
    if (request.method !== "POST" || !url.startsWith("/v1/responses")) {
      response.writeHead(404, { "content-type": "application/json" }).end("{}");
      return;
    }
    const prompt = lastUserText(payload.input);
    if (prompt.includes(failMarker)) {
      const error = { error: { type: "invalid_request_error", message: "refused by the fake model", code: "invalid" } };
      response.writeHead(400, { "content-type": "application/json" }).end(JSON.stringify(error));
      return;
    }
    const created = { event: "response.created", data: { type: "response.created", response: { id: "resp_fake" } } };
    if (prompt.includes(slowMarker)) {
      sse(response, [created], false);
      return;
    }
    const item = {
      type: "message",
      role: "assistant",
      id: "msg_fake",
      content: [{ type: "output_text", text: replyText }],
    };
    const usage = {
      input_tokens: 10,
      input_tokens_details: null,
      output_tokens: 5,
      output_tokens_details: null,
      total_tokens: 15,
    };
    sse(response, [
      created,
      { event: "response.output_item.done", data: { type: "response.output_item.done", item } },
      { event: "response.completed", data: { type: "response.completed", response: { id: "resp_fake", usage } } },
    ]);
  });
}
