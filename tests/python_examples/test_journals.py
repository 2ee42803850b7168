"""Each Python example against its C program: the same scripted card, the
same keys and the same standard input give the same call trace line by line
(the library calls with their arguments and results, the pauses and the
screen clearing, in order), the same bytes on standard output and the same
exit status. Each case also names lines that its trace and its output must
hold, so that two runs that both went wrong the same way cannot pass.
"""

from dataclasses import dataclass, field
from typing import Dict, List

import pytest

from example_runs import EXAMPLES_DIR, build_programs, holds_in_order, run_c_program, run_python_example, scripted_card
from test_failure_table import PROGRAMS

DESCRIPTIONS = "describe 77 Simulierter Fehler\ndescribe -77 Simulierter Fehler mit negativer Nummer\n"
REPORT_77 = b"Fehlernummer:  77\r\nBeschreibung: Simulierter Fehler\r\n(Bitte <Enter> druecken...)\r\n"
REPORT_MINUS_77 = (b"Fehlernummer:  -77\r\nBeschreibung: Simulierter Fehler mit negativer Nummer\r\n"
                   b"(Bitte <Enter> druecken...)\r\n")
FINISH = b"\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"
ESC_NOTICE = b"Sie haben <ESC> gedrueckt.\r\n"

STREAMING_VALUES = (
    "analog 0 sequence 1.2349 -0.456 2\n"
    "analog 1 sequence 123.456\n"
    "analog 2 sequence 5 6 7\n"
    "analog 3 constant -0.004\n"
    "counter 0 sequence 1234 1235\n"
    "ttl sequence 5 6 7\n")
BRADASK_VALUES = (
    "analog 0 sequence 1.5 -0.456 1.2349\n"
    "analog 1 sequence -0.25 -1 -2\n"
    "analog 2 constant 0\n"
    "analog 3 sequence 10 12345.6 20000\n")
SPELRIN_VALUES = (
    "analog 0 sequence 0.25 -0.25 0.000015 7\n"
    "spectrum values 99 1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5 9.5 10.5 11.5 12.5 13.5 14.5 15.5 16.5 17.5 18.5 19.5 "
    "20.5 21.5\n")
HELTRUM_READINGS = "analog 0 sequence 0 0.0001 0.00005 -2.5 0.000000125 1e15 2.5\n"


@dataclass
class Case:
    name: str
    program: str
    settings: str
    keys: str = ""
    stdin: bytes = b"\n"
    status: int = 0
    calls: List[str] = field(default_factory=list)  # lines the trace holds, in this order
    shows: List[bytes] = field(default_factory=list)  # pieces the output holds
    environment: Dict[str, str] = field(default_factory=dict)


CASES = [
    # trambo
    Case("trambo: to the target count", "trambo", "ready AD 100\nready CT 100\n" + STREAMING_VALUES,
         calls=["CT_FrequencyCounter(0, 0, 0, 0, 0) = 0", "TTL_AddChannelToList(0, 7, 1, 0) = 0",
                "CT_SetFrequency(0, 1000) = 0", "StartMeasure(0) = 0", "AD_ReadData(0, 3, &, &, &100, 0, 0) = 0 [100]",
                "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]", "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]",
                "Sleep(1)", "StopMeasure(0) = 0"],
         shows=[b"\r  100 CT:100 von 10000,  Volt: 1.23 123.50 5.00 0.00 , CT:1234  TTL: 5",
                b"\r  10000 CT:10000 von 10000,  Volt: 2.00 123.50 7.00 0.00 , CT:1235  TTL: 7" + FINISH]),
    Case("trambo: blocks not ready, the TTL read's count as left, ESC", "trambo",
         "ready AD 99 42 100\nready CT 0 100\n" + STREAMING_VALUES, keys="@4 key:27",
         calls=["AD_GetNumberOfValues(0, &) = 0 [99]", "TTL_ReadData(0, &, &0, 0, 0) = 0 [0]",
                "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]", "StopMeasure(0) = 0"],
         shows=[b"\r  0 CT:0 von 10000,  Volt: 0.00 0.00 0.00 0.00 , CT:0  TTL: 0", ESC_NOTICE + FINISH]),
    Case("trambo: a failed read skips the other inputs, then ESC", "trambo",
         "ready AD 100\nready CT 100\n" + STREAMING_VALUES + DESCRIPTIONS + "fail AD_ReadData 6 -77\n",
         keys="@3 key:27", stdin=b"\n\n", status=1,
         calls=["AD_ReadData(0, 1, &, &, &100, 0, 0) = -77",
                "GetErrorDescription(0, -77, &) = 0 [\"Simulierter Fehler mit negativer Nummer\"]",
                "CT_GetNumberOfValues(0, &) = 0 [100]", "StopMeasure(0) = 0"],
         shows=[REPORT_MINUS_77 + b"\r  200 CT:200 von 10000,  Volt: -0.46 123.50 5.00 0.00 "]),
    Case("trambo: a failed TTL read ends the acquisition", "trambo",
         "ready AD 100\nready CT 100\n" + STREAMING_VALUES + DESCRIPTIONS + "fail TTL_ReadData 2 77\n",
         stdin=b"\n\n", status=1,
         calls=["TTL_ReadData(0, &, &100, 0, 0) = 77", "GetErrorDescription(0, 77, &) = 0 [\"Simulierter Fehler\"]",
                "StopMeasure(0) = 0"],
         shows=[REPORT_77 + FINISH]),
    Case("trambo: a decimal comma", "trambo", "ready AD 100\nready CT 100\n" + STREAMING_VALUES, keys="@3 key:27",
         environment={"LC_ALL": "de_DE.UTF-8"}, calls=["StopMeasure(0) = 0"],
         shows=[b"Volt: -0,46 123,50 6,00 0,00 , CT:1235  TTL: 6" + ESC_NOTICE]),
    # quenzil
    Case("quenzil: to the target count", "quenzil", "ready AD 100\nready CT 100\n" + STREAMING_VALUES,
         calls=["CT_FrequencyCounter(0, 0, 0, 0, 0) = 0", "StartMeasure(0) = 0",
                "AD_ReadData(0, 1, &, &, &100, 0, 0) = 0 [100]", "CT_ReadData(0, 0, &, &100, 0, 0) = 0 [100]",
                "StopMeasure(0) = 0"],
         shows=[b"\r  10000 CT:10000 von 10000,  Volt: 2.00 123.50 , CT:1235             " + FINISH]),
    Case("quenzil: reads that deliver less", "quenzil",
         "ready AD 100\nready CT 100\ndeliver AD 60\ndeliver CT 100 30\n" + STREAMING_VALUES, keys="@3 key:27",
         calls=["AD_ReadData(0, 0, &, &, &100, 0, 0) = 0 [60]", "AD_ReadData(0, 1, &, &, &60, 0, 0) = 0 [60]"],
         shows=[b"\r  120 CT:130 von 10000"]),
    Case("quenzil: a failed counter count query ends the acquisition", "quenzil",
         "ready AD 100\nready CT 100\n" + STREAMING_VALUES + DESCRIPTIONS + "fail CT_GetNumberOfValues 2 77\n",
         stdin=b"\n\n", status=1,
         calls=["CT_GetNumberOfValues(0, &) = 77", "GetErrorDescription(0, 77, &) = 0 [\"Simulierter Fehler\"]",
                "StopMeasure(0) = 0"],
         shows=[REPORT_77 + FINISH]),
    # morvade
    Case("morvade: to the target count", "morvade", "ready AD 100\n" + STREAMING_VALUES,
         calls=["TTL_AddChannelToList(0, 7, 1, 0) = 0", "AD_SetFrequency(0, 1000) = 0", "StartMeasure(0) = 0",
                "AD_ReadData(0, 1, &, &, &100, 0, 0) = 0 [100]", "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]",
                "StopMeasure(0) = 0"],
         shows=[b"\r  10000 / 10000,  Volt: 2.00 123.50 , TTL: 7            " + FINISH]),
    Case("morvade: the TTL read gets the ready count, at most a block", "morvade",
         "ready AD 50 250 100\n" + STREAMING_VALUES, keys="@4 key:27",
         calls=["AD_GetNumberOfValues(0, &) = 0 [50]", "AD_GetNumberOfValues(0, &) = 0 [250]",
                "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]"],
         shows=[b"\r  0 / 10000,  Volt: 0.00 0.00 , TTL: 0            "]),
    Case("morvade: a failed read skips the other input", "morvade",
         "ready AD 100\n" + STREAMING_VALUES + DESCRIPTIONS + "fail AD_ReadData 1 77\n", keys="@3 key:27",
         stdin=b"\n\n", status=1,
         calls=["AD_ReadData(0, 0, &, &, &100, 0, 0) = 77", "GetErrorDescription(0, 77, &) = 0 [\"Simulierter Fehler\"]",
                "TTL_ReadData(0, &, &100, 0, 0) = 0 [100]", "StopMeasure(0) = 0"],
         shows=[REPORT_77 + b"\r  100 / 10000,  Volt: 0.00 0.00 , TTL: 5"]),
    # bradask
    Case("bradask: to the target count", "bradask", "ready AD 2000\n" + BRADASK_VALUES,
         calls=["AD_AddChannelToList(0, 0, 0, 0, 1) = 0", "AD_SetFrequency(0, 50000) = 0",
                "ConfigCard(0, 1, 0, 0, 0) = 0", "StartMeasure(0) = 0", "AD_ReadData(0, 3, &, &, &2000, 0, 0) = 0 [2000]",
                "StopMeasure(0) = 0"],
         shows=[b"\r  8000/1000000     Spannungen: 1.50    -0.25    0.00    10.00    ",
                b"\r  1000000/1000000     Spannungen: 1.23    -2.00    0.00    2E04    " + FINISH]),
    Case("bradask: the trigger event comes in card time", "bradask", "clock virtual 8000\ntrigger after 0.1\n",
         keys="@20 key:27",
         calls=["AD_GetNumberOfValues(0, &) = 0 [0]", "AD_GetNumberOfValues(0, &) = 0 [200]",
                "AD_ReadData(0, 0, &, &, &2000, 0, 0) = 0 [2000]", "StopMeasure(0) = 0"]),
    Case("bradask: reads that deliver less", "bradask", "ready AD 2000\ndeliver AD 2000 1500\n" + BRADASK_VALUES,
         keys="@3 key:27", calls=["AD_ReadData(0, 1, &, &, &2000, 0, 0) = 0 [1500]"],
         shows=[b"\r  6500/1000000     Spannungen: 1.50    -0.25    0.00    10.00    \r  12500/1000000"]),
    Case("bradask: failed reads skip the other inputs", "bradask",
         "ready AD 2000\n" + BRADASK_VALUES + DESCRIPTIONS + "fail AD_ReadData 6 -77\nfail AD_ReadData 8 -77\n",
         keys="@4 key:27", stdin=b"\n\n\n", status=1,
         calls=["AD_ReadData(0, 1, &, &, &2000, 0, 0) = -77", "AD_GetNumberOfValues(0, &) = 0 [2000]",
                "AD_ReadData(0, 0, &, &, &2000, 0, 0) = 0 [2000]", "AD_ReadData(0, 1, &, &, &2000, 0, 0) = -77",
                "StopMeasure(0) = 0"],
         shows=[REPORT_MINUS_77, ESC_NOTICE + FINISH]),
    # spelrin
    Case("spelrin: to the target count", "spelrin", "ready AD 200\n" + SPELRIN_VALUES,
         calls=["GetSoftwareExtension(0, &) = 0 [1]", "Realtime_AddFFTEntry(0, 0, 0, 0, 1, 0, 0, 0, &) = 0 [0]",
                "StartMeasure(0) = 0", "AD_ReadData(0, 0, &, &, &200, 0, 0) = 0 [200]",
                "Realtime_FFT_ReadData(0, 0, &, &4096) = 0 [513]", "FillConsoleOutputCharacterA(' ', 1920)",
                "SetConsoleCursorPosition(0, 0)", "Sleep(1)", "StopMeasure(0) = 0"],
         shows=[b"200/100000     Voltage: 0.25Spectrum (first 20 Points):\r\n1.5\r\n2.5\r\n",
                b"100000/100000     Voltage: 7Spectrum (first 20 Points):\r\n", b"20.5\r\n" + FINISH]),
    Case("spelrin: spectrum counts from 4096 to 0", "spelrin",
         "ready AD 200\ndeliver FFT 4096 0 1 19 20\n" + SPELRIN_VALUES, keys="@6 key:27",
         calls=["Realtime_FFT_ReadData(0, 0, &, &4096) = 0 [0]", "Realtime_FFT_ReadData(0, 0, &, &4096) = 0 [19]"],
         shows=[b"600/100000     Voltage: 1.5E-5Spectrum (first 20 Points):\r\n1.5\r\n"]),
    Case("spelrin: a card without the spectrum extension", "spelrin", "spectrum_extension off\n", stdin=b"x\n",
         status=1, calls=["GetSoftwareExtension(0, &) = 0 [0]"],
         shows=[b"\r\nDiese Karte hat keine FFT SW Extension installiert. (Bitte <Enter> druecken...)\r\n"]),
    Case("spelrin: a failed spectrum read ends the acquisition", "spelrin",
         "ready AD 200\n" + SPELRIN_VALUES + DESCRIPTIONS + "fail Realtime_FFT_ReadData 2 77\n", stdin=b"\n\n",
         status=1,
         calls=["Realtime_FFT_ReadData(0, 0, &, &4096) = 77", "GetErrorDescription(0, 77, &) = 0 [\"Simulierter Fehler\"]",
                "StopMeasure(0) = 0"],
         shows=[REPORT_77 + FINISH]),
    # fennoc
    Case("fennoc: channel 7, mode v, then ESC", "fennoc", "", keys="@1 key:55 @3 key:118 @5 key:27",
         calls=["AD_SetIEPE(0, 7, 3, 1) = 0", "FillConsoleOutputCharacterA(' ', 1920)", "Sleep(100)",
                "AD_ResetIEPE(0) = 0"],
         shows=[b" Waehlen Sie einen IEPE Modus:  <y>  DC, Massebezogen, IEPE off \r\n", FINISH]),
    Case("fennoc: keys of either case, ignored keys", "fennoc", "",
         keys="@1 key:49 @3 key:97 @5 key:0 @7 key:90 @9 key:89 @11 key:50 @13 key:51 @15 key:120 @17 key:27",
         calls=["AD_SetIEPE(0, 1, 0, 1) = 0", "AD_SetIEPE(0, 2, 1, 1) = 0", "AD_ResetIEPE(0) = 0"]),
    Case("fennoc: a failed AD_SetIEPE ends the dialogue", "fennoc", DESCRIPTIONS + "fail AD_SetIEPE 1 77\n",
         keys="@1 key:51 @3 key:99", stdin=b"\n\n", status=1,
         calls=["AD_SetIEPE(0, 3, 2, 1) = 77", "GetErrorDescription(0, 77, &) = 0 [\"Simulierter Fehler\"]",
                "AD_ResetIEPE(0) = 0"],
         shows=[REPORT_77 + FINISH]),
    # gorvish
    Case("gorvish: pin 3, then pin 5, then ESC", "gorvish", "", keys="@1 key:51 @3 key:53 @5 key:27",
         calls=["TTL_ReadBit(0, 3, &) = 0 [0]", "TTL_WriteBit(0, 3, 1) = 0", "TTL_ReadBit(0, 3, &) = 0 [1]",
                "TTL_WriteBit(0, 3, 0) = 0", "TTL_WriteBit(0, 5, 1) = 0"],
         shows=[b"\r Kanal: 3  Zustand: High\r Kanal: 3  Zustand: Low ", b"zul\xe4sst."]),
    Case("gorvish: a state read as 2 is written back as 0", "gorvish", "pin 4 sequence 2 0\n",
         keys="@1 key:52 @3 key:27", calls=["TTL_ReadBit(0, 4, &) = 0 [2]", "TTL_WriteBit(0, 4, 0) = 0"],
         shows=[b"\r Kanal: 4  Zustand: Low "]),
    Case("gorvish: a pin whose direction is fixed", "gorvish", "pin 6 fixed\n", keys="@1 key:54", status=1,
         calls=["TTL_ReadBit(0, 6, &) = 0 [0]", "TTL_WriteBit(0, 6, 1) = 16", "GetErrorDescription(0, 16, &) = 0 [\"Die Richtung dieses Pins kann nicht umgeschaltet werden.\"]"],
         shows=[b"Fehlernummer:  16\r\n"]),
    # heltrum
    Case("heltrum: 2500 readings", "heltrum", HELTRUM_READINGS, stdin=b"QV2-104233\n\n",
         calls=["GetCardIDBySerial(\"QV2-104233\", &) = 0 [0]", "GetCardName(0) = \"QV2 Multi-IO 16/4 (simuliert)\"",
                "AD_ReadSingleVoltage(0, 0, 0, 0, 1, &) = 0 [2.5]", "Sleep(1)"],
         shows=[b"\r  1/2500     Spannung: 0 Volt\r  2/2500     Spannung: 0.0001 Volt\r  3/2500     Spannung: 5E-5 Volt",
                b"\r  5/2500     Spannung: 1.25E-7 Volt\r  6/2500     Spannung: 1E15 Volt",
                b"\r  2500/2500     Spannung: 2.5 Volt" + FINISH]),
    Case("heltrum: a serial number of 8-bit characters, typed with CR LF", "heltrum",
         "card 4 QV2-1 Erste\ncard 9 Gr\xe4t-9 Ger\xe4t neun\n", keys="@2 key:27", stdin=b"Gr\xe4t-9\r\n\n",
         calls=["GetCardIDBySerial(\"Gr\\xe4t-9\", &) = 0 [9]", "GetCardName(9) = \"Ger\\xe4t neun\""],
         shows=[b"Name : Ger\xe4t neun\r\n", ESC_NOTICE + FINISH]),
    Case("heltrum: an unknown serial number", "heltrum", "", stdin=b"QV2-999\n\n", status=1,
         calls=["GetCardIDBySerial(\"QV2-999\", &) = 13", "GetErrorDescription(0, 13, &) = 0 [\"Keine Karte mit dieser Seriennummer gefunden.\"]"],
         shows=[b"Fehlernummer:  13\r\n"]),
    Case("heltrum: a failed reading ends the program", "heltrum", HELTRUM_READINGS + DESCRIPTIONS +
         "fail AD_ReadSingleVoltage 3 77\n", stdin=b"QV2-104233\n\n", status=1,
         calls=["AD_ReadSingleVoltage(0, 0, 0, 0, 1, &) = 77", "GetErrorDescription(0, 77, &) = 0 [\"Simulierter Fehler\"]"],
         shows=[b"\r  2/2500     Spannung: 0.0001 VoltFehlernummer:  77\r\n"]),
    # pazzino
    Case("pazzino: 100 values", "pazzino", "",
         calls=["DA_WriteChannelVoltage(0, 0, 2.5) = 0", "Sleep(250)", "DA_WriteChannelVoltage(0, 0, -2.5) = 0"],
         shows=[b"\r  1/100     Spannung: 2.5 Volt\r  2/100     Spannung: -2.5 Volt",
                b"\r  100/100     Spannung: -2.5 Volt" + FINISH]),
    Case("pazzino: ESC before the next pair", "pazzino", "", keys="@3 key:27",
         environment={"LC_ALL": "de_DE.UTF-8"}, calls=["DA_WriteChannelVoltage(0, 0, -2.5) = 0"],
         shows=[b"\r  4/100     Spannung: -2,5 Volt" + ESC_NOTICE + FINISH]),
    Case("pazzino: a failed write, reported without a prompt line", "pazzino",
         DESCRIPTIONS + "fail DA_WriteChannelVoltage 4 77\n", status=1,
         calls=["DA_WriteChannelVoltage(0, 0, -2.5) = 77"],
         shows=[b"\r  3/100     Spannung: 2.5 VoltFehlernummer:  77\r\nBeschreibung: Simulierter Fehler\r\n"]),
]

# No card at all: each program that opens the first card reports -1.
CASES += [
    Case(f"{program}: no card", program, "card none\n", keys="@1 key:27", stdin=b"\n\n", status=1,
         calls=["GetFirstDevice() = -1", "GetErrorDescription(-1, -1, &) = 0 [\"Keine Karte gefunden.\"]"], shows=[b"Fehlernummer:  -1\r\n"])
    for program in ("trambo", "quenzil", "morvade", "bradask", "spelrin", "fennoc", "gorvish", "pazzino")
]

# What the library writes as a description, and null texts.
CASES += [
    Case("trambo: a library that writes no description", "trambo",
         "ready AD 100\nready CT 100\ndescriptions none\nfail StartMeasure 1 77\n", status=1,
         calls=["StartMeasure(0) = 77", "GetErrorDescription(0, 77, &) = 0 [\"\"]"],
         shows=[b"Fehlernummer:  77\r\nBeschreibung: \r\n(Bitte <Enter> druecken...)\r\n"]),
    Case("trambo: a library that writes 179 bytes without a NUL", "trambo",
         "ready AD 100\nready CT 100\ndescriptions unterminated\nfail ConfigMeasure 1 -77\n", status=1,
         calls=["ConfigMeasure(0) = -77", "GetErrorDescription(0, -77, &) = 0 [\"" + "X" * 179 + "\"]"],
         shows=[b"Fehlernummer:  -77\r\nBeschreibung: \r\n(Bitte <Enter> druecken...)\r\n"]),
    Case("heltrum: a null card name", "heltrum", "fail GetCardName 1 0\n", keys="@1 key:27",
         stdin=b"QV2-104233\n\n", calls=["GetCardName(0) = null"], shows=[b"Name : \r\n"]),
    Case("pazzino: a null serial number", "pazzino", "fail GetSerialNumber 1 0\n", keys="@1 key:27",
         calls=["GetSerialNumber(0) = null"], shows=[b"Serial Number : \r\n"]),
]


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_the_example_makes_the_calls_and_writes_the_bytes_of_its_c_program(case):
    settings = scripted_card(case.settings)
    c = run_c_program(case.program, settings, case.keys, case.stdin, case.environment)
    python = run_python_example(case.program, settings, case.keys, case.stdin, case.environment)

    assert c.status == case.status, c.errors
    assert holds_in_order(c.trace, case.calls), "the C program's run is not the one this case means"
    for piece in case.shows:
        assert piece in c.output, "the C program's run is not the one this case means"

    assert python.errors == ""
    assert python.trace == c.trace
    assert python.output == c.output
    assert python.status == c.status


def test_every_program_of_the_build_has_an_example_cases_and_failure_points():
    programs = build_programs()
    assert programs, "the build names no program"
    assert sorted(PROGRAMS) == sorted(programs), "the failure table names other programs than the build"
    for program in programs:
        assert (EXAMPLES_DIR / f"{program}.py").is_file(), program
        assert any(case.program == program for case in CASES), program
        assert PROGRAMS.get(program, (0, 0, 0, {}))[3], f"{program} has no failure points"
