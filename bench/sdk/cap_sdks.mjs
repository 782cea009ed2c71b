// The real OpenAI and Anthropic SDKs against the daemon once its daily cap is
// reached: each must get the refusal as an error with the daemon's message,
// and must not send it again although allowed 3 retries. Every request the
// SDK sends goes through a counting fetch. Prints one line per SDK; exits 1
// when either retried or did not see the refusal.
//
//   node cap_sdks.mjs <folder with node_modules> <daemon base URL>
import path from 'node:path';
import { createRequire } from 'node:module';

const [modules, base] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'package.json'));
const OpenAI = require('openai').default ?? require('openai');
const Anthropic = require('@anthropic-ai/sdk').default ?? require('@anthropic-ai/sdk');

function counting() {
  const f = (...args) => { f.calls += 1; return fetch(...args); };
  f.calls = 0;
  return f;
}

async function refused(name, send, calls) {
  const before = calls.calls;
  try {
    await send();
    return { name, ok: false, line: `${name}: served, not refused` };
  } catch (error) {
    const sent = calls.calls - before;
    const ok = error?.status === 402 && String(error?.message).includes('Daily cost cap reached') && sent === 1;
    return {
      name, ok,
      line: `${name}: ${error?.constructor?.name} status=${error?.status} sent=${sent} (maxRetries 3)\n` +
        `  message: ${error?.message}`,
    };
  }
}

const openaiFetch = counting();
const openai = new OpenAI({ apiKey: 'hpfg-wbkej', baseURL: `${base}/t/codex/v1`, maxRetries: 3, fetch: openaiFetch });
const anthropicFetch = counting();
const anthropic = new Anthropic({ apiKey: 'hpfg-wbkej', baseURL: `${base}/t/claude-code`, maxRetries: 3,
  fetch: anthropicFetch });

const chat = () => openai.chat.completions.create({ model: 'vorn-auto', messages: [{ role: 'user', content: 'hi' }] });
const message = () => anthropic.messages.create({ model: 'vorn-auto', max_tokens: 16,
  messages: [{ role: 'user', content: 'hi' }] });

// The first answer ($1.00) passes the $0.50 cap and is served.
const first = await chat();
console.log(`openai: first request served: ${first.choices[0].message.content}`);
const results = [await refused('openai', chat, openaiFetch), await refused('anthropic', message, anthropicFetch)];
for (const r of results) console.log(r.line);
process.exit(results.every((r) => r.ok) ? 0 : 1);
