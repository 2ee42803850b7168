"""Every library call that a C program tests for failure, made to fail at its
first use and at a later one: the Python example reports it where its C
program does and goes on as it does, call for call and byte for byte, with
the same exit status (1). The runs note every wait for input (log:reads), so
that the waits for Enter are compared too.
"""

import pytest

from example_runs import run_c_program, run_python_example, scripted_card

# Per program: a scripted card that lets a run reach every call, the keys
# and the input that drive it through and end it, and the calls it tests,
# each with the uses made to fail.
PROGRAMS = {
    "trambo": ("ready AD 100\nready CT 100\n", "@8 key:27", b"\n\n\n", {
        "GetFirstDevice": [1], "ClearAllChannelLists": [1], "AD_AddChannelToList": [1, 4],
        "CT_AddChannelToList": [1], "CT_FrequencyCounter": [1], "TTL_AddChannelToList": [1, 8],
        "AD_SetFrequency": [1], "CT_SetFrequency": [1], "ConfigMeasure": [1], "StartMeasure": [1],
        "AD_GetNumberOfValues": [1, 3], "AD_ReadData": [1, 6], "CT_GetNumberOfValues": [1, 3],
        "CT_ReadData": [1, 2], "TTL_ReadData": [1, 3], "StopMeasure": [1]}),
    "quenzil": ("ready AD 100\nready CT 100\n", "@8 key:27", b"\n\n\n", {
        "GetFirstDevice": [1], "ClearAllChannelLists": [1], "AD_AddChannelToList": [1, 2],
        "CT_AddChannelToList": [1], "CT_FrequencyCounter": [1], "AD_SetFrequency": [1], "CT_SetFrequency": [1],
        "ConfigMeasure": [1], "StartMeasure": [1], "AD_GetNumberOfValues": [1, 3], "AD_ReadData": [1, 4],
        "CT_GetNumberOfValues": [1, 3], "CT_ReadData": [1, 2], "StopMeasure": [1]}),
    "morvade": ("ready AD 100\n", "@8 key:27", b"\n\n\n", {
        "GetFirstDevice": [1], "ClearAllChannelLists": [1], "AD_AddChannelToList": [1, 2],
        "TTL_AddChannelToList": [1, 8], "AD_SetFrequency": [1], "ConfigMeasure": [1], "StartMeasure": [1],
        "AD_GetNumberOfValues": [1, 3], "AD_ReadData": [1, 4], "TTL_ReadData": [1, 3], "StopMeasure": [1]}),
    "bradask": ("ready AD 2000\n", "@8 key:27", b"\n\n\n", {
        "GetFirstDevice": [1], "AD_AddChannelToList": [1, 4], "AD_SetFrequency": [1], "ConfigCard": [1],
        "ConfigMeasure": [1], "StartMeasure": [1], "AD_GetNumberOfValues": [1, 3], "AD_ReadData": [1, 6],
        "StopMeasure": [1]}),
    "spelrin": ("ready AD 200\n", "@8 key:27", b"\n\n\n", {
        "GetFirstDevice": [1], "GetSoftwareExtension": [1], "ClearAllChannelLists": [1],
        "AD_AddChannelToList": [1], "AD_SetFrequency": [1], "Realtime_AddFFTEntry": [1], "ConfigMeasure": [1],
        "StartMeasure": [1], "AD_GetNumberOfValues": [1, 3], "AD_ReadData": [1, 3],
        "Realtime_FFT_ReadData": [1, 3], "StopMeasure": [1]}),
    # A digit, a mode letter, another digit, another letter, then ESC.
    "fennoc": ("", "@1 key:55 @3 key:118 @6 key:51 @8 key:121 @11 key:27", b"\n\n\n", {
        "GetFirstDevice": [1], "AD_SetIEPE": [1, 2], "AD_ResetIEPE": [1]}),
    # A digit that keeps pin 3 toggling, then ESC.
    "gorvish": ("", "@1 key:51 @6 key:27", b"\n\n", {
        "GetFirstDevice": [1], "TTL_ReadBit": [1, 3], "TTL_WriteBit": [1, 3]}),
    "heltrum": ("", "", b"QV2-104233\n\n\n", {
        "GetCardIDBySerial": [1], "AD_ReadSingleVoltage": [1, 100]}),
    "pazzino": ("", "", b"\n\n\n", {
        "GetFirstDevice": [1], "DA_WriteChannelVoltage": [1, 2, 37]}),
}

DESCRIPTIONS = "describe 77 Simulierter Fehler\ndescribe -77 Simulierter Fehler mit negativer Nummer\n"


def failure_points():
    for program, (_, _, _, functions) in PROGRAMS.items():
        for function, uses in functions.items():
            for use in uses:
                # A negative number at the first use, a positive one later;
                # GetFirstDevice takes a positive number for a card ID.
                code = -77 if use == 1 or function == "GetFirstDevice" else 77
                yield pytest.param(program, function, use, code, id=f"{program}-{function}-{use}")


@pytest.mark.parametrize("program, function, use, code", failure_points())
def test_a_failed_call_is_reported_and_followed_as_by_the_c_program(program, function, use, code):
    settings, keys, stdin, _ = PROGRAMS[program]
    settings = scripted_card(settings + DESCRIPTIONS + f"fail {function} {use} {code}\n")
    keys += " log:reads"
    c = run_c_program(program, settings, keys, stdin)
    python = run_python_example(program, settings, keys, stdin)

    failed = [at for at, line in enumerate(c.trace) if line.startswith(function + "(") and line.endswith(f" = {code}")]
    assert len(failed) == 1, "the failure did not happen in the C program's run"
    card = code if function == "GetFirstDevice" else 0
    assert c.trace[failed[0] + 1].startswith(f"GetErrorDescription({card}, {code}, &) = 0 [\"Simulierter Fehler")
    assert c.trace[failed[0] + 2] == "ReadLine()"
    assert c.status == 1

    assert python.errors == ""
    assert python.trace == c.trace
    assert python.output == c.output
    assert python.status == c.status
