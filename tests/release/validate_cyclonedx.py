"""Validates a CycloneDX 1.5 JSON document against the schema committed
beside this file (with the SPDX licence ids and JSF signature schemas it
refers to), offline. Prints each error with where it is; exit status 1 if
any.

    /usr/bin/python3 validate_cyclonedx.py BOM.json
"""
import json
import pathlib
import sys

import jsonschema

here = pathlib.Path(__file__).resolve().parent / "cyclonedx"
schemas = {}
for name in ("bom-1.5.SNAPSHOT.schema.json", "spdx.SNAPSHOT.schema.json", "jsf-0.82.SNAPSHOT.schema.json"):
    schema = json.loads((here / name).read_text(encoding="utf-8"))
    # The schemas refer to each other by file name, relative to the $id
    # of the one referring.
    schemas["http://cyclonedx.org/schema/" + name] = schema
    schemas[schema["$id"]] = schema
bom_schema = schemas["http://cyclonedx.org/schema/bom-1.5.SNAPSHOT.schema.json"]
resolver = jsonschema.RefResolver.from_schema(bom_schema, store=schemas)
validator = jsonschema.Draft7Validator(bom_schema, resolver=resolver,
                                       format_checker=jsonschema.draft7_format_checker)
document = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
for error in errors:
    print("/".join(str(p) for p in error.absolute_path) or "(document)", ":", error.message)
sys.exit(1 if errors else 0)
