// The openai SDK's streams through the daemon, `count` at once, each read
// to its end as an application reads it (the SDK stops at "[DONE]"); then
// as many answers that are not streamed. Prints what the tools received.
// Arguments: the SDK's folder (node_modules' parent), the base URL, count.
import { createRequire } from 'node:module';
import path from 'node:path';

const [sdkFolder, baseURL, countArg] = process.argv.slice(2);
const require = createRequire(path.join(sdkFolder, 'package.json'));
const { default: OpenAI } = await import(require.resolve('openai'));
const count = Number(countArg ?? 50);
const client = new OpenAI({ baseURL, apiKey: 'hpfg-wbkej', maxRetries: 0 });

async function streamed() {
  const stream = await client.chat.completions.create({
    model: 'sdk-model', stream: true, stream_options: { include_usage: true },
    messages: [{ role: 'user', content: 'Say hello' }],
  });
  let text = '';
  let usage = null;
  for await (const chunk of stream) {
    text += chunk.choices[0]?.delta?.content ?? '';
    if (chunk.usage) usage = chunk.usage;
  }
  return text === 'Hello there' && usage?.completion_tokens === 30;
}

async function whole() {
  const answer = await client.chat.completions.create({
    model: 'sdk-model', messages: [{ role: 'user', content: 'Say hello' }],
  });
  return answer.choices[0].message.content === 'Hello there' && answer.usage.completion_tokens === 30;
}

const outcomes = await Promise.allSettled([
  ...Array.from({ length: count }, streamed),
  ...Array.from({ length: count }, whole),
]);
const good = outcomes.filter((o) => o.status === 'fulfilled' && o.value).length;
const failures = outcomes.filter((o) => o.status === 'rejected').map((o) => String(o.reason?.message ?? o.reason));
console.log(JSON.stringify({ requests: outcomes.length, whole_answers: good, failures }));
