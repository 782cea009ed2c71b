#!/usr/bin/env python3
"""A scripted model upstream for bench/tools/run: answers the Anthropic
messages API (under /anthropic), the Responses and chat completions APIs,
token counts and the model list with fixed short answers, streamed when
asked, and logs every request it takes as one JSON line.

    scripted_upstream.py PORT_FILE LOG_FILE

Serves on a free loopback port, written to PORT_FILE, until killed."""

import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TEXT = "Hi from the scripted upstream."
COST = "0.0042"


def sse(events):
    """Event-stream bytes of (event name or None, payload) pairs."""
    out = []
    for name, payload in events:
        if name:
            out.append(f"event: {name}\n")
        out.append(f"data: {payload if isinstance(payload, str) else json.dumps(payload)}\n\n")
    return "".join(out).encode()


def anthropic(model, stream):
    usage_in = {"input_tokens": 12, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0}
    if not stream:
        return "application/json", json.dumps({
            "id": "msg_1", "type": "message", "role": "assistant", "model": model,
            "content": [{"type": "text", "text": TEXT}], "stop_reason": "end_turn", "stop_sequence": None,
            "usage": {**usage_in, "output_tokens": 7}}).encode()
    return "text/event-stream", sse([
        ("message_start", {"type": "message_start", "message": {
            "id": "msg_1", "type": "message", "role": "assistant", "model": model, "content": [],
            "stop_reason": None, "stop_sequence": None, "usage": {**usage_in, "output_tokens": 1}}}),
        ("content_block_start", {"type": "content_block_start", "index": 0,
                                 "content_block": {"type": "text", "text": ""}}),
        ("content_block_delta", {"type": "content_block_delta", "index": 0,
                                 "delta": {"type": "text_delta", "text": TEXT}}),
        ("content_block_stop", {"type": "content_block_stop", "index": 0}),
        ("message_delta", {"type": "message_delta", "delta": {"stop_reason": "end_turn", "stop_sequence": None},
                           "usage": {"output_tokens": 7}}),
        ("message_stop", {"type": "message_stop"}),
    ])


def responses(model, stream):
    created = int(time.time())
    message = {"type": "message", "id": "msg_1", "role": "assistant", "status": "completed",
               "content": [{"type": "output_text", "text": TEXT, "annotations": []}]}
    usage = {"input_tokens": 20, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 6,
             "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 26}
    done = {"id": "resp_1", "object": "response", "created_at": created, "status": "completed", "model": model,
            "output": [message], "usage": usage}
    if not stream:
        return "application/json", json.dumps(done).encode()
    started = {**done, "status": "in_progress", "output": [], "usage": None}
    return "text/event-stream", sse([
        ("response.created", {"type": "response.created", "sequence_number": 0, "response": started}),
        ("response.output_item.added", {"type": "response.output_item.added", "sequence_number": 1,
                                        "output_index": 0, "item": {**message, "status": "in_progress",
                                                                    "content": []}}),
        ("response.output_text.delta", {"type": "response.output_text.delta", "sequence_number": 2,
                                        "item_id": "msg_1", "output_index": 0, "content_index": 0,
                                        "delta": TEXT}),
        ("response.output_item.done", {"type": "response.output_item.done", "sequence_number": 3,
                                       "output_index": 0, "item": message}),
        ("response.completed", {"type": "response.completed", "sequence_number": 4, "response": done}),
    ])


def chat(model, stream):
    usage = {"prompt_tokens": 30, "completion_tokens": 6, "total_tokens": 36}
    if not stream:
        return "application/json", json.dumps({
            "id": "chat_1", "object": "chat.completion", "created": 1, "model": model,
            "choices": [{"index": 0, "message": {"role": "assistant", "content": TEXT}, "finish_reason": "stop"}],
            "usage": usage}).encode()
    chunk = {"id": "chat_1", "object": "chat.completion.chunk", "created": 1, "model": model}
    return "text/event-stream", sse([
        (None, {**chunk, "choices": [{"index": 0, "delta": {"role": "assistant", "content": TEXT},
                                      "finish_reason": None}]}),
        (None, {**chunk, "choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}),
        (None, {**chunk, "choices": [], "usage": usage}),
        (None, "[DONE]"),
    ])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_file = None

    def log_message(self, *args):
        pass

    def answer(self, status, content_type, body, extra=()):
        self.send_response(status)
        self.send_header("content-type", content_type)
        self.send_header("content-length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("content-length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            request = json.loads(raw) if raw else {}
        except ValueError:
            request = {}
        if not isinstance(request, dict):
            request = {}
        path = self.path.split("?")[0]
        model = request.get("model") or "scripted"
        stream = bool(request.get("stream"))
        with open(self.log_file, "a") as log:
            log.write(json.dumps({"method": self.command, "target": self.path,
                                  "user_agent": self.headers.get("user-agent"),
                                  "authorization": (self.headers.get("authorization") or "")[:12] + "...",
                                  "model": request.get("model"), "stream": stream}) + "\n")
        routing = [("x-vorn-cost-usd", COST), ("x-vorn-tier-used", "vorn-auto")]
        if path.endswith("/messages/count_tokens"):
            return self.answer(200, "application/json", b'{"input_tokens":1234}')
        if path == "/anthropic/v1/messages":
            return self.answer(200, *anthropic(model, stream), routing)
        if path == "/v1/responses":
            return self.answer(200, *responses(model, stream), routing)
        if path == "/v1/chat/completions":
            return self.answer(200, *chat(model, stream), routing)
        if path == "/v1/models" and self.command == "GET":
            models = [{"id": m, "object": "model", "created": 0, "owned_by": "vorn"}
                      for m in ("vorn-auto", "vorn-fast", "vorn-standard", "vorn-reasoning")]
            return self.answer(200, "application/json", json.dumps({"object": "list", "data": models}).encode())
        self.answer(404, "application/json", b'{"error":{"message":"not scripted"}}')

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    port_file, Handler.log_file = sys.argv[1], sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
