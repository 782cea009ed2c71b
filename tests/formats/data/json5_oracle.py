"""Reads a JSON array of texts, parses each with Debian's python3-json5 and
writes one line per text: null when refused, else {"value": ...} with
non-finite numbers as {"$nonfinite": "+inf" | "-inf" | "nan"}."""
import json
import math
import sys

import json5


def canon(value):
    if isinstance(value, float) and not math.isfinite(value):
        if math.isnan(value):
            return {"$nonfinite": "nan"}
        return {"$nonfinite": "+inf" if value > 0 else "-inf"}
    if isinstance(value, list):
        return [canon(v) for v in value]
    if isinstance(value, dict):
        return {k: canon(v) for k, v in value.items()}
    return value


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        texts = json.load(f)
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        for text in texts:
            try:
                value = json5.loads(text)
            except Exception:
                out.write("null\n")
                continue
            out.write(json.dumps({"value": canon(value)}) + "\n")


main()
