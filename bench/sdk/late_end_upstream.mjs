// A scripted model upstream whose answers end late: each streamed answer
// sends its last event ("[DONE]" for chat completions, response.completed
// for the Responses API) at once, and the end of its body `late` ms after.
// A JSON answer is sent whole, its body's end as late. Listens on a free
// loopback port and writes it to the file named first; the second argument
// is `late` in ms. Serves until its standard input closes.
import http from 'node:http';
import fs from 'node:fs';

const [portFile, lateArg] = process.argv.slice(2);
const late = Number(lateArg ?? 200);
const usage = { prompt_tokens: 12, completion_tokens: 30, total_tokens: 42 };
const responsesUsage = {
  input_tokens: 12,
  input_tokens_details: { cached_tokens: 0 },
  output_tokens: 30,
  output_tokens_details: { reasoning_tokens: 0 },
  total_tokens: 42,
};

function endLate(res) {
  setTimeout(() => res.end(), late);
}

function event(res, data, name) {
  res.write((name ? `event: ${name}\n` : '') + `data: ${typeof data === 'string' ? data : JSON.stringify(data)}\n\n`);
}

function chat(body, res) {
  const id = 'chatcmpl-late';
  const created = Math.floor(Date.now() / 1000);
  const model = 'sdk-model';
  if (!body.stream) {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.write(JSON.stringify({
      id, object: 'chat.completion', created, model,
      choices: [{ index: 0, message: { role: 'assistant', content: 'Hello there' }, finish_reason: 'stop' }],
      usage,
    }));
    return endLate(res);
  }
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  const chunk = (delta, finish) => ({
    id, object: 'chat.completion.chunk', created, model,
    choices: [{ index: 0, delta, finish_reason: finish ?? null }],
  });
  event(res, chunk({ role: 'assistant', content: '' }));
  event(res, chunk({ content: 'Hello' }));
  event(res, chunk({ content: ' there' }));
  event(res, chunk({}, 'stop'));
  event(res, { id, object: 'chat.completion.chunk', created, model, choices: [], usage });
  event(res, '[DONE]');
  endLate(res);
}

function responses(body, res) {
  const id = 'resp_late';
  const model = 'codex-model';
  const created_at = Math.floor(Date.now() / 1000);
  const text = 'Hello there';
  const message = {
    type: 'message', id: 'msg_late', status: 'completed', role: 'assistant',
    content: [{ type: 'output_text', text, annotations: [] }],
  };
  const response = (status, extra) => ({
    id, object: 'response', created_at, status, model, output: [], ...extra,
  });
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  let sequence = 0;
  const send = (data) => event(res, { ...data, sequence_number: sequence++ }, data.type);
  send({ type: 'response.created', response: response('in_progress') });
  send({ type: 'response.output_item.added', output_index: 0, item: { ...message, status: 'in_progress', content: [] } });
  send({ type: 'response.content_part.added', item_id: 'msg_late', output_index: 0, content_index: 0,
         part: { type: 'output_text', text: '', annotations: [] } });
  send({ type: 'response.output_text.delta', item_id: 'msg_late', output_index: 0, content_index: 0, delta: text });
  send({ type: 'response.output_text.done', item_id: 'msg_late', output_index: 0, content_index: 0, text });
  send({ type: 'response.content_part.done', item_id: 'msg_late', output_index: 0, content_index: 0,
         part: message.content[0] });
  send({ type: 'response.output_item.done', output_index: 0, item: message });
  send({ type: 'response.completed', response: response('completed', { output: [message], usage: responsesUsage }) });
  endLate(res);
}

const server = http.createServer((req, res) => {
  let raw = '';
  req.on('data', (piece) => { raw += piece; });
  req.on('end', () => {
    let body = {};
    try { body = JSON.parse(raw || '{}'); } catch { /* not JSON: answered as an empty request */ }
    if (req.url.startsWith('/v1/chat/completions')) return chat(body, res);
    if (req.url.startsWith('/v1/responses')) return responses(body, res);
    res.writeHead(404, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ error: { message: `no route ${req.url}` } }));
  });
});
server.keepAliveTimeout = 60_000;
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile, String(server.address().port));
});
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
