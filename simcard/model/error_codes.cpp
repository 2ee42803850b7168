/*
 * Maps an error number of the card to a fixed German sentence through a single switch, without any
 * state. The texts are plain ASCII, with umlauts written as ae, oe and ue, so their length in
 * characters is also their length in bytes. A new enumerator needs its own case here; without one
 * it falls to the default and reads like an unknown number.
 */
#include "error_codes.h"

std::string DescribeErrorCode(std::int32_t code) {
    switch (code) {
        case kSuccess: return "Kein Fehler.";
        case kNoCardFound: return "Keine Karte gefunden.";
        case kSettingsUnreadable: return "Die Einstellungen der simulierten Karte sind fehlerhaft.";
        case kInvalidCardId: return "Ungueltige Karten-ID: keine geoeffnete Karte hat diese ID.";
        case kInvalidChannel: return "Ungueltiger Kanal: die Karte hat diesen Kanal nicht.";
        case kNullPointer: return "Ungueltiger Zeiger: ein Zeigerargument ist NULL.";
        case kMeasurementNotStarted: return "Die Messung ist nicht gestartet.";
        case kMeasurementRunning: return "Die Messung laeuft: erst StopMeasure aufrufen.";
        case kMeasurementNotConfigured: return "Die Messung ist nicht konfiguriert: erst ConfigMeasure aufrufen.";
        case kChannelListEmpty: return "Die Kanallisten sind leer.";
        // The longest of the texts, in two literals that the compiler joins; at about 100
        // characters it stays below kLongestDescription, 178.
        case kBufferOverrun:
            return "Pufferueberlauf: die Werte wurden nicht rechtzeitig abgeholt, der Puffer der Karte ist "
                   "uebergelaufen.";
        case kCountTooLarge: return "Die angeforderte Anzahl ist groesser als der Puffer der Karte.";
        case kInvalidFrequency: return "Ungueltige Abtastfrequenz.";
        case kInvalidSetting: return "Ungueltige Einstellung.";
        case kChannelNotInList: return "Der Kanal steht nicht in der Kanalliste.";
        case kUnknownSerialNumber: return "Keine Karte mit dieser Seriennummer gefunden.";
        case kExtensionMissing: return "Die Karte hat die benoetigte Software-Erweiterung nicht.";
        case kNoSpectrumEntry: return "Kein Spektrum-Eintrag mit dieser Nummer.";
        case kPinDirectionFixed: return "Die Richtung dieses Pins kann nicht umgeschaltet werden.";
        case kVoltageOutOfRange: return "Die Spannung liegt ausserhalb des Ausgabebereichs der Karte.";
        case kInvalidInputMode: return "Ungueltiger Eingangsmodus.";
        case kInternalError: return "Interner Fehler der simulierten Karte.";
        case kCardBusy: return "Die Karte ist belegt: ein anderer Prozess misst mit ihr.";
        case kCardRemoved: return "Die Karte ist nicht eingesteckt.";
        // Taken for numbers such as 22 or -3. As success has a text of its own, an empty result
        // can only mean an unknown number.
        default: return std::string();
    }
}
