// One call into the library as the export layer serves it: counted, checked
// for a forced result, and written to the trace with its arguments, its
// result and, after success, what it gave back.
//
// Trace lines read like the call: Name(arguments) = result [outputs]. An
// address shows as & (or null); an address whose variable the call reads
// shows as & with the value it held; texts are quoted.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

#include "library_functions.h"
#include "simulator.h"

class LibraryCall {
public:
    explicit LibraryCall(LibraryFunction function)
        : simulator_(Simulator::Instance()),
          function_(function),
          use_(simulator_.BeginCall(function)),
          tracing_(simulator_.Tracing()) {
        if (tracing_) line_.append(FunctionName(function)).append("(");
    }

    Simulator& Library() { return simulator_; }

    LibraryCall& Arg(std::int32_t value) { return tracing_ ? Add(std::to_string(value)) : *this; }
    LibraryCall& Arg(double value) { return tracing_ ? Add(DoubleText(value)) : *this; }
    LibraryCall& Text(const char* text) { return tracing_ ? Add(QuotedText(text)) : *this; }
    LibraryCall& Address(const void* address) { return tracing_ ? Add(address != nullptr ? "&" : "null") : *this; }
    template <typename Value>
    LibraryCall& InOut(const Value* address) {
        if (!tracing_) return *this;
        return Add(address == nullptr ? std::string("null") : "&" + ValueText(*address));
    }

    // The result forced by unreadable settings or the scenario, if any.
    bool Forced(std::int32_t& result) const { return simulator_.ForcedResult(function_, use_, result); }

    // Ends the call; the outputs are traced only after success.
    template <typename... Outputs>
    std::int32_t Return(std::int32_t result, const Outputs*... outputs) {
        if (tracing_) {
            line_ += ") = " + std::to_string(result);
            if (result == 0 && sizeof...(outputs) > 0) {
                std::string shown;
                ((shown += (shown.empty() ? "" : ", ") + (outputs != nullptr ? ValueText(*outputs) : "null")), ...);
                line_ += " [" + shown + "]";
            }
            simulator_.TraceLine(line_);
        }
        return result;
    }

    // Ends a call whose result is a text.
    const char* ReturnText(const char* text) {
        if (tracing_) {
            line_ += ") = " + QuotedText(text);
            simulator_.TraceLine(line_);
        }
        return text;
    }

    static std::string QuotedText(const char* text);

private:
    LibraryCall& Add(const std::string& argument) {
        if (arguments_++ > 0) line_ += ", ";
        line_ += argument;
        return *this;
    }

    static std::string DoubleText(double value) {
        char text[64];
        const auto converted = std::to_chars(text, text + sizeof text, value);
        return std::string(text, converted.ptr);
    }
    static std::string ValueText(double value) { return DoubleText(value); }
    static std::string ValueText(std::int32_t value) { return std::to_string(value); }
    static std::string ValueText(std::uint32_t value) { return std::to_string(value); }
    static std::string ValueText(const std::string& text) { return QuotedText(text.c_str()); }

    Simulator& simulator_;
    LibraryFunction function_;
    std::uint64_t use_;
    bool tracing_;
    int arguments_ = 0;
    std::string line_;
};
