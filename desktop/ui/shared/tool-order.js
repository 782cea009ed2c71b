// The order in which tools are listed: the best-known tools first, then the
// rest alphabetically.

export const PRIORITY = Object.freeze([
  'claude-code', 'codex', 'cursor', 'gemini', 'vscode-copilot', 'cline', 'continue',
  'aider', 'zed', 'roo-code', 'opencode', 'crush', 'goose',
]);

export function toolRank(id) {
  const index = PRIORITY.indexOf(id);
  return index === -1 ? PRIORITY.length : index;
}

function asText(value) {
  if (value === null || value === undefined) return '';
  try {
    return String(value);
  } catch {
    return '';
  }
}

export function compareToolIds(a, b) {
  const byRank = toolRank(a) - toolRank(b);
  if (byRank !== 0) return byRank;
  return asText(a).localeCompare(asText(b));
}
