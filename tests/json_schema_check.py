#!/usr/bin/env python3
"""Checks mdtprs's JSON documents against docs/mdtprs.schema.json.

Usage: json_schema_check.py SCHEMA [DOCUMENT...]

The schema is checked against its own meta-schema; each DOCUMENT, a file
named COMMAND-anything.json, against the schema's definition of COMMAND and
against the schema as a whole. Status 0: all hold; 1: one does not (each
fault said); 77: no jsonschema to check with (Debian: python3-jsonschema).
"""
import json
import os
import sys

try:
    import jsonschema
except ImportError:
    print("json_schema_check: no jsonschema module (apt-get install python3-jsonschema)")
    sys.exit(77)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 1
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    whole = validator_class(schema)
    faults = 0
    for path in argv[2:]:
        command = os.path.basename(path).split("-", 1)[0]
        with open(path, "rb") as f:
            text = f.read()
        try:
            document = json.loads(text.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            print(f"{path}: not a JSON document: {e}")
            faults += 1
            continue
        if command not in schema["$defs"]:
            print(f"{path}: no definition for the command '{command}'")
            faults += 1
            continue
        part = dict(schema)
        del part["anyOf"]
        part["$ref"] = "#/$defs/" + command
        errors = list(validator_class(part).iter_errors(document))
        errors += list(whole.iter_errors(document)) if not errors else []
        for e in errors:
            where = "/".join(str(p) for p in e.absolute_path)
            print(f"{path}: {command}: at /{where}: {e.message}")
        faults += len(errors) > 0
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
