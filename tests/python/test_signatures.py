"""The package's table of exports against the C header and the simulated
card's table of library functions: the same functions, each with the same
result type and the same arguments in the same order; and the comparison
itself fails on a table changed in any of these."""

from __future__ import annotations

import re
from typing import Dict, List, Tuple

import pytest

from conftest import SOURCE_DIR
from quarnv2.signatures import EXPORTS, Export, reports_card_error

HEADER = SOURCE_DIR / "shared" / "quarnv2dll.h"
FUNCTION_TABLE = SOURCE_DIR / "simcard" / "model" / "library_functions.def.h"

# Bytes an argument takes on the 32-bit stdcall stack: 4, a double 8.
STDCALL_BYTES = {"double": 8}


def header_exports() -> List[Export]:
    text = re.sub(r"/\*.*?\*/", " ", HEADER.read_text(), flags=re.S)
    exports = []
    for result, name, parameters in re.findall(
            r"^QUARNV2_EXPORT\s+([\w\s*]+?)\s*QUARNV2_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text, flags=re.M):
        pairs = []
        for parameter in " ".join(parameters.split()).split(","):
            parameter = parameter.strip()
            if parameter in ("", "void"):
                continue
            match = re.fullmatch(r"(.+?)\s*(\w+)", parameter)
            assert match, f"{name}: unreadable parameter {parameter!r}"
            pairs.append((re.sub(r"\s*\*", "*", match.group(1)), match.group(2)))
        exports.append(Export(name, re.sub(r"\s*\*", "*", " ".join(result.split())), tuple(pairs)))
    return exports


def function_table() -> Dict[str, int]:
    return {name: int(size) for name, size in
            re.findall(r"^QUARN_LIBRARY_FUNCTION\((\w+),\s*(\d+)\)", FUNCTION_TABLE.read_text(), flags=re.M)}


def differences(table: Tuple[Export, ...], header: List[Export], functions: Dict[str, int]) -> List[str]:
    """What differs between the package's table and the header and the
    function table: a line each."""
    found = []
    ours = {export.name: export for export in table}
    theirs = {export.name: export for export in header}
    for name in sorted(theirs.keys() - ours.keys()):
        found.append(f"{name}: in the header, not in the package's table")
    for name in sorted(ours.keys() - theirs.keys()):
        found.append(f"{name}: in the package's table, not in the header")
    for name in sorted(ours.keys() & theirs.keys()):
        if ours[name].result != theirs[name].result:
            found.append(f"{name}: result {ours[name].result}, the header's {theirs[name].result}")
        if ours[name].parameters != theirs[name].parameters:
            found.append(f"{name}: arguments {ours[name].parameters}, the header's {theirs[name].parameters}")
    for name in sorted(functions.keys() ^ ours.keys()):
        found.append(f"{name}: in only one of the package's table and the function table")
    for name in sorted(functions.keys() & ours.keys()):
        size = sum(STDCALL_BYTES.get(c_type, 4) for c_type, _ in ours[name].parameters)
        if size != functions[name]:
            found.append(f"{name}: {size} argument bytes, the function table's {functions[name]}")
    return found


def test_the_table_is_the_headers_and_the_function_tables() -> None:
    header = header_exports()
    # Each parse against a plain count of its lines: a declaration the
    # pattern missed shows here.
    declared = len(re.findall(r"\bQUARNV2_CALL\s+\w+\s*\(", HEADER.read_text()))
    listed = len(re.findall(r"^QUARN_LIBRARY_FUNCTION\(", FUNCTION_TABLE.read_text(), flags=re.M))
    assert declared > 0 and len(header) == declared, "the header was misread"
    assert listed > 0 and len(function_table()) == listed, "the function table was misread"
    assert differences(EXPORTS, header, function_table()) == []
    assert [export.name for export in EXPORTS] == [export.name for export in header]


def changed(name: str, change) -> Tuple[Export, ...]:
    return tuple(change(export) if export.name == name else export for export in EXPORTS)


def with_parameters(export: Export, parameters) -> Export:
    return export._replace(parameters=tuple(parameters))


@pytest.mark.parametrize("what, table, expected", [
    ("an argument's type",
     changed("AD_ReadData", lambda e: with_parameters(e, [("int32_t", "cardId"), ("int32_t", "channel"),
                                                         ("int32_t*", "rawValues"), ("float*", "voltages"),
                                                         *e.parameters[4:]])),
     ["AD_ReadData: arguments"]),
    ("an argument's type of the same size",
     changed("TTL_ReadData", lambda e: with_parameters(e, [e.parameters[0], ("int32_t*", "values"),
                                                          *e.parameters[2:]])),
     ["TTL_ReadData: arguments"]),
    ("an argument too few",
     changed("CT_IncrementalCounter", lambda e: with_parameters(e, e.parameters[:-1])),
     ["CT_IncrementalCounter: arguments", "CT_IncrementalCounter: 28 argument bytes"]),
    ("an argument too many",
     changed("ConfigCard", lambda e: with_parameters(e, e.parameters + (("int32_t", "setting5"),))),
     ["ConfigCard: arguments", "ConfigCard: 24 argument bytes"]),
    ("two arguments swapped",
     changed("Realtime_AddFFTEntry", lambda e: with_parameters(
         e, e.parameters[:3] + (e.parameters[4], e.parameters[3]) + e.parameters[5:])),
     ["Realtime_AddFFTEntry: arguments"]),
    ("a double made an int",
     changed("AD_SetFrequency", lambda e: with_parameters(e, [e.parameters[0], ("int32_t", "frequencyHz")])),
     ["AD_SetFrequency: arguments", "AD_SetFrequency: 8 argument bytes"]),
    ("the result type",
     changed("GetCardName", lambda e: e._replace(result="int32_t")),
     ["GetCardName: result int32_t"]),
    ("a name",
     changed("CT_PulswidthCounter", lambda e: e._replace(name="CT_PulseWidthCounter")),
     ["CT_PulswidthCounter: in the header", "CT_PulseWidthCounter: in the package's table",
      "CT_PulseWidthCounter: in only one", "CT_PulswidthCounter: in only one"]),
    ("a function missing", tuple(e for e in EXPORTS if e.name != "AD_ResetIEPE"),
     ["AD_ResetIEPE: in the header", "AD_ResetIEPE: in only one"]),
])
def test_a_changed_table_fails_the_comparison(what: str, table: Tuple[Export, ...], expected: List[str]) -> None:
    found = differences(table, header_exports(), function_table())
    assert [line for line in found if not any(line.startswith(start) for start in expected)] == [], what
    assert len(found) == len(expected), f"{what}: {found}"


def test_bind_gives_each_export_that_reports_a_cards_error_the_check_that_raises(run_python) -> None:
    # A library bound by hand, as a user may: its calls raise themselves.
    run = run_python("""
        import ctypes, os
        library = quarnv2.bind(ctypes.CDLL(os.environ["QUARNV2_LIBRARY"]))
        checked = [export.name for export in quarnv2.EXPORTS
                   if getattr(library, export.name).errcheck is not None]
        try:
            library.TTL_WriteBit(0, 3, 1)
            raised = None
        except quarnv2.DeviceError as error:
            raised = [error.function, error.error, error.description]
        print(json.dumps([checked, raised]))
        """, "clock virtual;fail TTL_WriteBit 1 77;describe 77 Simulierter Fehler")
    checked, raised = run.result()
    assert checked == [export.name for export in EXPORTS if reports_card_error(export)]
    # All but the two that open a card, the two texts and the description itself.
    assert [export.name for export in EXPORTS if export.name not in checked] == [
        "GetFirstDevice", "GetCardIDBySerial", "GetSerialNumber", "GetCardName", "GetErrorDescription"]
    assert raised == ["TTL_WriteBit", 77, "Simulierter Fehler"]
    assert run.journal == ["TTL_WriteBit(0, 3, 1) = 77", 'GetErrorDescription(0, 77, &) = 0 ["Simulierter Fehler"]']
