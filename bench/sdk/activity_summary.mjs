// Reads the control API's activity entries (JSON on standard input) and
// prints one line per tool: its entries, those with an error, those whose
// tokens are not the upstream's 12 in and 30 out, and each error text once.
// Exits 1 when any entry has an error. The argument names the run.
const run = process.argv[2] ?? '';
let text = '';
process.stdin.on('data', (piece) => { text += piece; });
process.stdin.on('end', () => {
  const tools = { 'sdk-model': 'openai SDK', 'codex-model': 'Codex CLI' };
  let failed = false;
  for (const [model, tool] of Object.entries(tools)) {
    const entries = JSON.parse(text).filter((e) => e.summary.model_used === model);
    const errors = entries.filter((e) => e.error_message);
    const wrongTokens = entries.filter((e) => e.tokens_in !== 12 || e.tokens_out !== 30);
    const texts = [...new Set(errors.map((e) => e.error_message))];
    failed ||= errors.length > 0;
    console.log(`${run.padEnd(8)} ${tool.padEnd(11)} entries ${String(entries.length).padStart(4)}` +
                `  with an error ${String(errors.length).padStart(4)}  wrong tokens ${String(wrongTokens.length).padStart(4)}` +
                (texts.length ? `  e.g. "${texts[0]}"` : ''));
  }
  process.exit(failed ? 1 : 0);
});
