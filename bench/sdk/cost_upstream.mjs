// A scripted model upstream whose every answer costs $1.00 (x-vorn-cost-usd):
// chat completions and, under /anthropic, Anthropic messages. Listens on a
// free loopback port, writes it to the file named first, and writes the
// count of model requests it received to the second file after each one.
// Serves until its standard input closes.
import http from 'node:http';
import fs from 'node:fs';

const [portFile, countFile] = process.argv.slice(2);
let count = 0;

const server = http.createServer((req, res) => {
  let body = '';
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', () => {
    count += 1;
    fs.writeFileSync(countFile, String(count));
    const headers = { 'content-type': 'application/json', 'x-vorn-cost-usd': '1.0' };
    if (req.url.startsWith('/anthropic/v1/messages')) {
      res.writeHead(200, headers);
      res.end(JSON.stringify({
        id: 'msg_cap', type: 'message', role: 'assistant', model: 'sdk-model', stop_reason: 'end_turn',
        content: [{ type: 'text', text: 'Hello there' }], usage: { input_tokens: 12, output_tokens: 30 },
      }));
      return;
    }
    res.writeHead(200, headers);
    res.end(JSON.stringify({
      id: 'chatcmpl-cap', object: 'chat.completion', created: Math.floor(Date.now() / 1000), model: 'sdk-model',
      choices: [{ index: 0, message: { role: 'assistant', content: 'Hello there' }, finish_reason: 'stop' }],
      usage: { prompt_tokens: 12, completion_tokens: 30, total_tokens: 42 },
    }));
  });
});

server.listen(0, '127.0.0.1', () => fs.writeFileSync(portFile, String(server.address().port)));
process.stdin.resume();
process.stdin.on('end', () => server.close(() => process.exit(0)));
