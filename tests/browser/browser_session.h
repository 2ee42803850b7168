// Headless Chromium as the browser tests drive it: browser_driver.js under
// Node, one command a line. Every command throws when the browser answers
// with an error, so that no check passes on a page that never loaded.
#pragma once

#include <sys/types.h>

#include <string>

class BrowserSession {
public:
    // Starts the browser; throws when it does not start.
    BrowserSession();
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // "Chrome/156.0...", as the running browser tells it.
    const std::string& Version() const { return version_; }

    // The HTTP status of the page loaded.
    int Open(const std::string& url);
    // A header of the page last loaded, as the browser received it; throws when it had none.
    std::string Header(const std::string& name);
    // What the browser refused under the pages' Content-Security-Policy since
    // it started, as a JSON array of lines: "[]" when nothing.
    std::string Violations();
    // The value of a JavaScript expression in the page, as JSON.
    std::string Evaluate(const std::string& expression);
    // A text that the expression gives (a JSON string, unquoted).
    std::string Text(const std::string& expression);
    // Waits until the expression is truthy in the page (the driver's bound).
    void WaitUntil(const std::string& expression);
    void Click(const std::string& selector);
    void Fill(const std::string& selector, const std::string& text);
    // The page as a PNG in the file; the driver's check of it, as JSON.
    std::string Screenshot(const std::string& file);

private:
    // The JSON of an "ok" answer; throws on an "error" one or none.
    std::string Command(const std::string& line);
    std::string ReadLine();

    pid_t pid_ = -1;
    int toDriver_ = -1, fromDriver_ = -1;
    std::string received_;
    std::string version_;
};
