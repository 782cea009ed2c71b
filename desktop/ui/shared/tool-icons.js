// The icon of a tool row, relative to a page one folder below the root.

export const ICONS = Object.freeze([
  'claude-code', 'codex', 'cursor', 'cline', 'opencode', 'qwen', 'kimi', 'hermes', 'gemini',
  'mcp-generic', 'openclaw', 'roo-code', 'jetbrains', 'mistral-vibe', 'goose', 'openhands',
  'vscode-copilot',
]);

function asText(value) {
  try {
    return String(value);
  } catch {
    return '';
  }
}

// A tool id arrives as text, or wrapped in an object as `value` or as "0".
function toolId(value) {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'object') {
    if (typeof value.value === 'string') return value.value;
    if (Object.hasOwn(value, '0')) return asText(value[0]);
  }
  return asText(value);
}

export function iconFor(value) {
  const id = toolId(value);
  const name = ICONS.includes(id) ? id : 'default';
  return `../assets/tool-icons/${name}.svg`;
}
