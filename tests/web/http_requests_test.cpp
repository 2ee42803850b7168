// quarnsim serve against requests that its page never sends: each is refused
// with a 4xx answer, none carries a CORS header, and the server answers the
// page's own request after each; it takes the actions of the table of
// commands that are the page's, and no other. Also many connections at once,
// clients slow to send their requests, more pages than it serves, and its end
// by SIGINT. The record button's recordings: one per card, in a private file
// that the stop hands over and removes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "device_control.h"
#include "http_exchange.h"
#include "panel_commands.h"
#include "panel_support.h"
#include "serve.h"
#include "served_panel.h"

namespace {

// In the requests: @PORT@, @TOKEN@, @SHORTTOKEN@ (its first 31 digits),
// @LONG@ (9000 letters) and @BODY@ (the form body, with its length).
struct BadRequest {
    // Names the case in the trace of a failed check.
    const char* what;
    // A request that uses @BODY@ must end in it, because the marker brings the last two headers,
    // the blank line and the form. One without the marker has to close its headers itself.
    const char* request;
    const char* body;
    // The exact status, not just its class: pin 16 does not exist and gets 400, while pin 15
    // exists but cannot be switched and gets 422.
    int status;
};

// All cases go to one server in this order, and the card must read the same at the end, so an
// entry added here must be one that changes nothing. The stop that expects 409 also needs that no
// entry before it starts a recording. Lengths written by hand have to fit: the JSON is 28
// characters, and four spaces fill it to the 32 announced. The body past the bound announces
// 10000000 bytes and sends 15, so its 413 has to come from the announced length alone.
const BadRequest kBadRequests[] = {
    {"the page without the token", "GET / HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "", 403},
    {"a wrong token", "GET /?token=00000000000000000000000000000000 HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "",
     403},
    {"a token cut short", "GET /?token=@SHORTTOKEN@ HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "", 403},
    {"a foreign Host (a name rebound to 127.0.0.1)",
     "GET /?token=@TOKEN@ HTTP/1.1\r\nHost: quarnsim-rebound.test:@PORT@\r\n\r\n", "", 403},
    {"the loopback address with another port", "GET /?token=@TOKEN@ HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "", 403},
    {"no Host", "GET /?token=@TOKEN@ HTTP/1.0\r\n\r\n", "", 403},
    {"an unknown path", "GET /etc/passwd?token=@TOKEN@ HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "", 404},
    {"a change with the token in the address only",
     "POST /api/pin?token=@TOKEN@ HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n@BODY@", "card=0&pin=3&state=1", 403},
    {"a change with a wrong token header",
     "POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: 0123\r\n@BODY@", "card=0&pin=3&state=1",
     403},
    {"a CORS preflight",
     "OPTIONS /api/pin HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nOrigin: http://quarnsim-rebound.test\r\n"
     "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: x-quarnsim-token\r\n\r\n",
     "", 403},
    {"a change without a card",
     "POST /api/trigger HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@", "", 400},
    {"an unknown card", "POST /api/trigger HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=7", 400},
    {"an unknown action", "POST /api/launch HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0", 400},
    {"a pin out of range", "POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&pin=16&state=1", 400},
    {"a pin state that is no number",
     "POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&pin=3&state=high", 400},
    {"a pin that is an input only",
     "POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@", "card=0&pin=15&state=1",
     422},
    {"a voltage out of the card's range",
     "POST /api/output HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&output=0&volts=10.5", 422},
    {"a voltage that is no finite number",
     "POST /api/output HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&output=0&volts=1e999", 400},
    {"a setting out of range",
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&setting=analog+16+constant+1", 422},
    {"no setting at all", "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&setting=launch", 422},
    {"a body that is no form",
     "POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\nContent-Type: "
     "application/json\r\nContent-Length: 32\r\n\r\n{\"card\":0,\"pin\":3,\"state\":1}    ",
     "", 400},
    {"a body larger than the bound",
     "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\nContent-Type: "
     "application/x-www-form-urlencoded\r\nContent-Length: 10000000\r\n\r\ncard=0&setting=",
     "", 413},
    {"a request line that is no HTTP", "HELLO\r\n\r\n", "", 400},
    {"an address longer than the bound",
     "GET /?token=@TOKEN@&padding=@LONG@ HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "", 414},
    {"a window of the scope out of range",
     "GET /events?token=@TOKEN@&window=20 HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "", 400},
    {"a spectrum of an input the card has not",
     "GET /events?token=@TOKEN@&spectrum=16 HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n", "", 400},
    {"the stream of an unknown card", "GET /events?token=@TOKEN@&card=99 HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n\r\n",
     "", 400},
    {"a recording in a format the panel has not",
     "POST /api/record/start HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@",
     "card=0&format=..%2F..%2Fetc%2Fpasswd", 400},
    {"a recording without the token header",
     "POST /api/record/start?token=@TOKEN@ HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\n@BODY@", "card=0&format=csv", 403},
    {"a recording stopped that never started",
     "POST /api/record/stop HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n@BODY@", "card=0", 409},
    {"a method the page has not",
     "DELETE /?token=@TOKEN@ HTTP/1.1\r\nHost: 127.0.0.1:@PORT@\r\nX-Quarnsim-Token: @TOKEN@\r\n\r\n", "", 404},
};

// The search goes on behind the inserted value, so a value that holds the marker itself is not
// expanded again and the loop ends. A text without the marker comes back as it was. The marker
// must not be empty, since an empty one would be found at every place without end.
std::string Replaced(std::string text, const std::string& marker, const std::string& value) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
    return text;
}

// Fills in what is known only once the server runs. The length in @BODY@ is counted from the form,
// 20 for "card=0&pin=3&state=1"; an empty form gives a length of 0 and still makes a complete
// request, which the case without a card relies on.
std::string Request(const BadRequest& request, const ServedPanel& panel) {
    std::string text = Replaced(request.request, "@PORT@", std::to_string(panel.Port()));
    // A true beginning of the token, one character short: a comparison that stopped at the end of
    // what was sent would take it.
    text = Replaced(text, "@SHORTTOKEN@", panel.Token().substr(0, 31));
    text = Replaced(text, "@TOKEN@", panel.Token());
    text = Replaced(text, "@LONG@", std::string(9000, 'a'));
    return Replaced(text, "@BODY@",
                    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                        std::to_string(std::string(request.body).size()) + "\r\n\r\n" + request.body);
}

// The token goes in the address, as it does when a browser opens the printed link. Connection:
// close asks the server to end the connection after its answer, so a reader need not wait for
// more.
std::string PageRequest(const ServedPanel& panel) {
    return "GET /?token=" + panel.Token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel.Port()) +
           "\r\nConnection: close\r\n\r\n";
}

// The token goes in a header here, because the server refuses a change that carries it in the
// address only. The action is the path behind /api/ and may hold a slash, as "record/start" does.
// The body goes out as given, so the caller has to encode it as a form.
std::string ChangeRequest(const ServedPanel& panel, const std::string& action, const std::string& body) {
    return "POST /api/" + action + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel.Port()) +
           "\r\nX-Quarnsim-Token: " + panel.Token() +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Without Connection: close, unlike the two requests above: the tests keep this connection open to
// take up one of the places for pages.
std::string StreamRequest(const ServedPanel& panel) {
    return "GET /events?token=" + panel.Token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel.Port()) +
           "\r\n\r\n";
}

// Sockets that the test closes however it ends.
struct Sockets {
    // Runs also when an ASSERT leaves the test early. A failed connect may have put -1 in the
    // list; close answers that with EBADF and touches no other descriptor.
    ~Sockets() {
        for (const int socketFd : held) close(socketFd);
    }
    std::vector<int> held;
};

// Opens a connection of its own for each call, so it tells whether the server still accepts. The
// text from the page's script is looked for too, since a status of 200 alone would not show that
// the page came with it.
bool AnswersThePage(const ServedPanel& panel) {
    const HttpAnswer page = Exchange(panel.Port(), PageRequest(panel));
    return page.status == 200 && page.body.find("window.quarnsimPanel") != std::string::npos;
}

// The value of the header as the answer sent it, "" when it sent none; one
// sent twice fails the test.
std::string HeaderValue(const std::string& headers, const std::string& name) {
    // The line break in front binds the name to the start of a line, so "Type" does not match
    // inside "Content-Type". It is found before the first header too, as the status line stands
    // ahead of it. Upper and lower case must match.
    const std::string line = "\r\n" + name + ": ";
    const std::size_t at = headers.find(line);
    if (at == std::string::npos) return "";
    // The search begins one character on, not behind the value, so a second header directly below
    // is found by the line break that ends the first.
    EXPECT_EQ(headers.find(line, at + 1), std::string::npos) << name << " twice:\n" << headers;
    // The last header has no line break behind it, because the callers cut the headers at the
    // blank line. The value then runs to the end of the text.
    const std::size_t end = headers.find("\r\n", at + line.size());
    return headers.substr(at + line.size(), end == std::string::npos ? std::string::npos : end - at - line.size());
}

// The page's inline elements of a kind (script, style), each by its SHA-256,
// as a browser matches them against a Content-Security-Policy.
std::string HashSources(const std::string& page, const std::string& tag) {
    // Only a tag without attributes matches: an element such as one with a src or a type is passed
    // over and adds no hash.
    const std::string opening = "<" + tag + ">", closing = "</" + tag + ">";
    std::string sources;
    for (std::size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at)) {
        at += opening.size();
        // An element that is not closed ends the search and adds no hash; those found before it
        // are kept.
        const std::size_t end = page.find(closing, at);
        if (end == std::string::npos) break;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // The hash covers each byte between the tags, spaces and line breaks included, since the
        // browser hashes the same text. One added blank gives a different source.
        EVP_Digest(page.data() + at, end - at, digest, &size, EVP_sha256(), nullptr);
        // Base64 makes 4 characters of each 3 bytes begun, and EVP_EncodeBlock adds a closing
        // zero. The 32 bytes of SHA-256 need 44 + 1; the longest digest, 64 bytes, needs 88 + 1 =
        // 89, which is just 4 * 64 / 3 + 4.
        unsigned char encoded[4 * EVP_MAX_MD_SIZE / 3 + 4];
        EVP_EncodeBlock(encoded, digest, static_cast<int>(size));
        sources += (sources.empty() ? "'sha256-" : " 'sha256-") + std::string(reinterpret_cast<char*>(encoded)) + "'";
        at = end;
    }
    return sources;
}

// Runs one server on a shared card for each test and holds a second way to that card. Requests go
// through panel_, and control_ shows what they did to the card without asking the server. The
// policy expected of the answers is worked out from the page itself, so a changed script or style
// needs no change here.
class ServedPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Attached by the card's name, apart from the server, so that a wrong message from the
        // server cannot hide what the card really holds.
        control_ = DeviceControl::Attach(card_.Name(), error);
        ASSERT_NE(control_, nullptr) << error;
        const HttpAnswer page = Exchange(panel_.Port(), PageRequest(panel_));
        ASSERT_EQ(page.status, 200);
        const std::string scripts = HashSources(page.body, "script"), styles = HashSources(page.body, "style");
        // A page without inline scripts or styles would leave an empty list in the expected
        // policy, so the test stops here. GoogleTest does not run the body of a test whose SetUp
        // failed fatally.
        ASSERT_NE(scripts, "");
        ASSERT_NE(styles, "");
        // Compared as one whole text, so the order of the directives and of the hashes counts: the
        // hashes stand in the order of their elements in the page.
        policy_ = "default-src 'none'; script-src " + scripts + "; style-src " + styles +
                  "; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    }

    // What every answer carries: the page runs its own scripts and styles
    // alone, talks to the server alone, is framed by no other page, and its
    // address goes to no other site as a referrer.
    void ExpectPolicyHeaders(const std::string& headers) {
        EXPECT_EQ(HeaderValue(headers, "Content-Security-Policy"), policy_) << headers;
        EXPECT_EQ(HeaderValue(headers, "Referrer-Policy"), "no-referrer") << headers;
        EXPECT_EQ(HeaderValue(headers, "X-Content-Type-Options"), "nosniff") << headers;
    }

    // The order of the members matters: the card is made before the server that is given it, and
    // goes after both the server and control_.
    TestSharedCard card_;
    std::unique_ptr<DeviceControl> control_;
    ServedPanel panel_{card_};
    std::string policy_;
};

TEST_F(ServedPanelTest, RefusesEveryBadRequestWithA4xxAndAnswersThePageAfterEach) {
    // Taken before the first request and compared after the last, so a change that was made in
    // spite of a 4xx answer still shows.
    const std::string before = StatusText(card_);
    ASSERT_TRUE(AnswersThePage(panel_));
    for (const BadRequest& request : kBadRequests) {
        SCOPED_TRACE(request.what);
        const HttpAnswer answer = Exchange(panel_.Port(), Request(request, panel_));
        EXPECT_EQ(answer.status, request.status) << answer.headers << "\n" << answer.body;
        EXPECT_EQ(answer.headers.find("Access-Control-"), std::string::npos) << answer.headers;
        ExpectPolicyHeaders(answer.headers);
        // An ASSERT, so that the run ends at the first case after which the server no longer
        // answers; the trace then names the request that did it and not a later one.
        ASSERT_TRUE(AnswersThePage(panel_));
    }
    EXPECT_EQ(StatusText(card_), before) << "a refused request changed the card";
    EXPECT_TRUE(panel_.Running());
}

TEST_F(ServedPanelTest, ChangesTheCardWithTheTokenInItsHeaderAndSaysWhatItDid) {
    const HttpAnswer pin = Exchange(panel_.Port(), ChangeRequest(panel_, "pin", "card=0&pin=3&state=1"));
    EXPECT_EQ(pin.status, 200) << pin.body;
    EXPECT_EQ(pin.body, "{\"message\":\"pin 3 high\"}");
    // Read from the card itself: the message alone would only prove what the server says.
    EXPECT_TRUE(control_->Status().cards.at(0).pinHigh[3]);
    const HttpAnswer output = Exchange(panel_.Port(), ChangeRequest(panel_, "output", "card=1&output=2&volts=-1.5"));
    EXPECT_EQ(output.status, 200) << output.body;
    // The comparison may be exact because -1.5 has an exact binary value.
    EXPECT_EQ(control_->Status().cards.at(1).outputVolts[2], -1.5);
    const HttpAnswer fixedPin = Exchange(panel_.Port(), ChangeRequest(panel_, "pin", "card=0&pin=15&state=1"));
    EXPECT_EQ(fixedPin.body, "{\"error\":\"error 16: Die Richtung dieses Pins kann nicht umgeschaltet werden.\"}");
    // Comes last for card 0, since its pins can no longer be set from here on. The next request is
    // the same kind as the first, and only the missing card makes it fail.
    ASSERT_EQ(Exchange(panel_.Port(), ChangeRequest(panel_, "unplug", "card=0")).status, 200);
    const HttpAnswer removed = Exchange(panel_.Port(), ChangeRequest(panel_, "pin", "card=0&pin=3&state=0"));
    EXPECT_EQ(removed.status, 422);
    EXPECT_EQ(removed.body, "{\"error\":\"error 21: Die Karte ist nicht eingesteckt.\"}");
}

// The table of commands against the page's actions: each action of the
// page in it is taken, done or refused for what it lacks, and every other
// command of the table is no action of the page.
TEST_F(ServedPanelTest, TakesEachActionOfThePageInTheTableOfCommandsAndNoOtherCommand) {
    // Counted so that a table that is empty, or has lost one of the two kinds, cannot pass: the
    // loop below would then check nothing.
    int actions = 0, others = 0;
    for (const PanelCommandEntry& entry : PanelCommands()) {
        const std::string name(entry.name);
        SCOPED_TRACE(name);
        // Each command gets a card and nothing else. Those that need no more are really carried
        // out on card 1, in the order of the table, so a later one meets the state that the
        // earlier ones left.
        const HttpAnswer answer = Exchange(panel_.Port(), ChangeRequest(panel_, name, "card=1"));
        if (entry.onPage) {
            if (answer.status == 200) {
                EXPECT_EQ(answer.body.rfind("{\"message\":\"", 0), 0u) << answer.body;
            } else {
                // Taken as an action but short of a value: the answer must begin with the
                // command's own name. This tells it from an unknown action, which gets 400 as
                // well.
                EXPECT_EQ(answer.status, 400) << answer.body;
                EXPECT_EQ(answer.body.rfind("{\"error\":\"" + name + " needs ", 0), 0u) << answer.body;
            }
            ++actions;
        } else {
            EXPECT_EQ(answer.status, 400);
            EXPECT_EQ(answer.body, "{\"error\":\"no action \\\"" + name + "\\\"\"}");
            ++others;
        }
    }
    EXPECT_GE(actions, 2);
    EXPECT_GE(others, 1);
    EXPECT_TRUE(panel_.Running());
}

TEST_F(ServedPanelTest, RefusesATokenThatDiffersInAnyOneCharacter) {
    const std::string port = std::to_string(panel_.Port());
    // Both ends of the 32 characters and both sides of the middle, so a comparison that leaves out
    // the first, the last or one half of the token would let one of these through.
    for (const std::size_t at : {0, 1, 15, 16, 30, 31}) {
        std::string token = panel_.Token();
        // Gives a different character whatever stood there: '0' becomes '1', and each other one
        // becomes '0'. The length stays the same, so only the content can be the reason for the
        // refusal.
        token[at] = token[at] == '0' ? '1' : '0';
        SCOPED_TRACE("the token's character " + std::to_string(at) + " changed: " + token);
        const HttpAnswer page =
            Exchange(panel_.Port(), "GET /?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
        EXPECT_EQ(page.status, 403);
        EXPECT_EQ(page.body, "open the address that quarnsim serve printed, with its token\n");
        const HttpAnswer change = Exchange(panel_.Port(), "POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                                              "\r\nX-Quarnsim-Token: " + token +
                                                              "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                                              "Content-Length: 20\r\n\r\ncard=0&pin=3&state=1");
        EXPECT_EQ(change.status, 403);
        // The refused change asked for pin 3 high, so a low pin shows that it was not carried out
        // before the answer.
        EXPECT_FALSE(control_->Status().cards.at(0).pinHigh[3]);
    }
    // Shows that the refusals were due to the changed character, and that the wrong tries did not
    // shut out the right token.
    EXPECT_TRUE(AnswersThePage(panel_)) << "the token itself";
}

// A number out of its range is refused with the range it must be in.
TEST_F(ServedPanelTest, SaysTheRangeOfEachNumberGivenOutOfIt) {
    // Ends in "&", so that each case below adds just one parameter to a stream request that is
    // otherwise in order.
    const std::string stream = "GET /events?token=" + panel_.Token() + "&";
    const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel_.Port()) + "\r\n\r\n";
    struct OutOfRange {
        std::string request;
        const char* answer;
    };
    // Values just outside their range: 0.009 below 0.01, 10.5 above 10, 16 above 15 and 4 above 3.
    // The stream refuses in plain text with a line end, the changes in JSON, so the two kinds of
    // answer are compared as whole texts.
    const OutOfRange kRequests[] = {
        {stream + "window=0.009" + host, "the window is from 0.01 to 10 seconds\n"},
        {stream + "window=10.5" + host, "the window is from 0.01 to 10 seconds\n"},
        {stream + "spectrum=16" + host, "the spectrum's input is from 0 to 15\n"},
        {ChangeRequest(panel_, "pin", "card=0&pin=16&state=1"),
         "{\"error\":\"pin needs a pin from 0 to 15 and a state of 0 or 1\"}"},
        {ChangeRequest(panel_, "output", "card=0&output=4&volts=1"),
         "{\"error\":\"output needs an output from 0 to 3 and a voltage\"}"},
    };
    for (const OutOfRange& each : kRequests) {
        SCOPED_TRACE(each.request);
        const HttpAnswer answer = Exchange(panel_.Port(), each.request);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(answer.body, each.answer);
    }
}

// The Host header of a request with the right token: the server's own port
// on the loopback address, by its number or as localhost, and nothing that
// only begins or ends like one of them. In the Host: @PORT@, the server's,
// and @OTHERPORT@, the next one.
TEST_F(ServedPanelTest, TakesOnlyTheLoopbackAddressOrLocalhostWithItsOwnPortAsHost) {
    struct HostCase {
        const char* host;  // nullptr: no Host header at all
        bool admitted;
    };
    const HostCase kHosts[] = {
        {"127.0.0.1:@PORT@", true},
        {"localhost:@PORT@", true},
        {"localhost.example.org:@PORT@", false},
        {"localhost:@OTHERPORT@", false},
        {"localhostx:@PORT@", false},
        {"localhost:@PORT@0", false},
        {"localhost:@PORT@.example.org", false},
        {"localhost", false},
        {"localhost:", false},
        {"rebound.localhost:@PORT@", false},
        {"127.0.0.1:@OTHERPORT@", false},
        {"127.0.0.1:@PORT@.example.org", false},
        {"127.0.0.10:@PORT@", false},
        {"127.0.0.1", false},
        {"[::1]:@PORT@", false},
        {"", false},
        {nullptr, false},
    };
    // The other port is only written into the header. The connection itself goes to the server's
    // own port in each case.
    const std::string port = std::to_string(panel_.Port()), otherPort = std::to_string(panel_.Port() + 1);
    for (const HostCase& each : kHosts) {
        const std::string host =
            each.host == nullptr ? "" : Replaced(Replaced(each.host, "@OTHERPORT@", otherPort), "@PORT@", port);
        SCOPED_TRACE(each.host == nullptr ? std::string("no Host") : "Host: " + host);
        // An empty host still sends a Host line with nothing in it, while nullptr sends no line at
        // all: two different requests, and both must be refused.
        const std::string hostLine = each.host == nullptr ? "" : "Host: " + host + "\r\n";
        const HttpAnswer page = Exchange(
            panel_.Port(), "GET /?token=" + panel_.Token() + " HTTP/1.1\r\n" + hostLine + "Connection: close\r\n\r\n");
        const std::string body = "card=0&pin=3&state=1";
        // Everything but the Host is in order here, token and length included, so a 403 can only
        // come from the Host. The change is tried beside the page because the server must check
        // the Host on both ways in.
        const HttpAnswer change =
            Exchange(panel_.Port(), "POST /api/pin HTTP/1.1\r\n" + hostLine + "X-Quarnsim-Token: " + panel_.Token() +
                                        "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                        "Content-Length: " +
                                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        if (each.admitted) {
            EXPECT_EQ(page.status, 200) << page.body;
            EXPECT_NE(page.body.find("window.quarnsimPanel"), std::string::npos);
            EXPECT_EQ(change.status, 200) << change.body;
            EXPECT_EQ(change.body, "{\"message\":\"pin 3 high\"}");
        } else {
            // Page and change are held to the same status and the same line, so neither way in may
            // refuse for another reason.
            for (const HttpAnswer& refused : {page, change}) {
                EXPECT_EQ(refused.status, 403);
                // The page itself is no text to print whole.
                EXPECT_EQ(refused.body.substr(0, 80), "the Host must be 127.0.0.1:" + port + "\n");
            }
        }
        // Each case starts from a low pin, so that a refused change would show.
        EXPECT_EQ(control_->Status().cards.at(0).pinHigh[3], each.admitted);
        // Set back through control_, not through the server, so the reset does not depend on what
        // is being tested. It is an ASSERT because a pin left high would make the next refused
        // case look like a change that was made.
        std::string error;
        ASSERT_TRUE(control_->WritePin(0, 3, false, error)) << error;
    }
    EXPECT_TRUE(panel_.Running());
}

TEST_F(ServedPanelTest, ReadsABodyAtTheLimitAndRefusesOnePastItWith413) {
    struct Body {
        std::size_t bytes;
        int status;
        const char* answer;
    };
    // The first size is the largest that is taken and the second is one byte more. A 400 that
    // speaks of the setting shows that the body was read and understood as a form, which a 413
    // would not.
    const Body kBodies[] = {
        {4096, 400, "{\"error\":\"set needs a setting line\"}"},  // read: its setting is too long
        {4097, 413, "413 request too large\n"},
        {5000, 413, "413 request too large\n"},
    };
    for (const Body& body : kBodies) {
        SCOPED_TRACE(std::to_string(body.bytes) + " bytes");
        // These 15 characters count towards the size: for 4096 bytes the resize adds 4081 letters.
        // ChangeRequest then announces the same size that it sends.
        std::string form = "card=0&setting=";
        form.resize(body.bytes, 'a');
        const HttpAnswer answer = Exchange(panel_.Port(), ChangeRequest(panel_, "set", form));
        EXPECT_EQ(answer.status, body.status);
        EXPECT_EQ(answer.body, body.answer);
        ASSERT_TRUE(AnswersThePage(panel_));
    }
}

TEST_F(ServedPanelTest, EveryKindOfAnswerCarriesThePolicyHeaders) {
    const HttpAnswer page = Exchange(panel_.Port(), PageRequest(panel_));
    EXPECT_EQ(HeaderValue(page.headers, "Content-Type"), "text/html; charset=utf-8");
    ExpectPolicyHeaders(page.headers);

    // The event stream's headers, before its first frame.
    Sockets stream;
    // Read by hand, since Exchange would go on reading an open stream until its time bound. The
    // descriptor is put in the list before it is used, so it is closed even if the send fails.
    stream.held.push_back(ConnectToLoopback(panel_.Port()));
    const std::string request = StreamRequest(panel_);
    ASSERT_EQ(send(stream.held.front(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    std::string streamHeaders;
    ASSERT_TRUE(Eventually([&] {
        // MSG_DONTWAIT returns at once when nothing has come, so Eventually can ask again instead
        // of hanging in recv. The pieces add up over the tries, as the headers may arrive in
        // several.
        char chunk[512];
        const ssize_t count = recv(stream.held.front(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (count > 0) streamHeaders.append(chunk, static_cast<std::size_t>(count));
        return streamHeaders.find("\r\n\r\n") != std::string::npos;
    }));
    // Drops the blank line and whatever frames came with it, which leaves the headers in the form
    // that HeaderValue gets from Exchange.
    streamHeaders.resize(streamHeaders.find("\r\n\r\n"));
    EXPECT_EQ(HeaderValue(streamHeaders, "Content-Type"), "text/event-stream");
    ExpectPolicyHeaders(streamHeaders);

    const HttpAnswer done = Exchange(panel_.Port(), ChangeRequest(panel_, "pin", "card=0&pin=3&state=1"));
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(HeaderValue(done.headers, "Content-Type"), "application/json");
    ExpectPolicyHeaders(done.headers);
    const HttpAnswer refused = Exchange(panel_.Port(), ChangeRequest(panel_, "pin", "card=0&pin=15&state=1"));
    // A refusal from the card itself, so that answers to failed changes are covered as well as
    // those to good ones.
    EXPECT_EQ(refused.status, 422);
    ExpectPolicyHeaders(refused.headers);
}

TEST_F(ServedPanelTest, AnswersManyConnectionsAtOnceAndThePageWhileIdleOnesAreOpen) {
    // Idle connections, each held on its own until its time is up: the page
    // does not wait for them.
    std::vector<int> idle;
    for (int connection = 0; connection < 16; ++connection) idle.push_back(ConnectToLoopback(panel_.Port()));
    EXPECT_TRUE(AnswersThePage(panel_));
    for (const int socketFd : idle) close(socketFd);

    // Requests sent all at once, read only when all are sent.
    std::vector<int> busy;
    // Sending and reading are separate loops on purpose: all 32 requests are on their way before
    // the first answer is read, so the server cannot work through them one by one at the client's
    // pace.
    for (int connection = 0; connection < 32; ++connection) {
        const int socketFd = ConnectToLoopback(panel_.Port());
        ASSERT_GE(socketFd, 0);
        const std::string request = PageRequest(panel_);
        ASSERT_EQ(send(socketFd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        busy.push_back(socketFd);
    }
    int answered = 0;
    for (const int socketFd : busy) {
        // Room for the 12 characters of "HTTP/1.1 200" and a closing zero, which makes it a C
        // string however little arrives.
        char start[13] = {};
        std::size_t got = 0;
        // One recv may bring fewer bytes than asked for. A connection that closes early leaves a
        // shorter text, which does not match and is missing from the count.
        while (got < 12) {
            const ssize_t count = recv(socketFd, start + got, 12 - got, 0);
            if (count <= 0) break;
            got += static_cast<std::size_t>(count);
        }
        answered += std::string(start) == "HTTP/1.1 200" ? 1 : 0;
        close(socketFd);
    }
    EXPECT_EQ(answered, 32);
    EXPECT_TRUE(AnswersThePage(panel_));
}

// The page's request cut before its closing blank line, as a slow or stuck client leaves it.
std::string HalfRequest(const ServedPanel& panel) {
    // Ends with the line break of the Host line. Only the empty line is missing, so the server
    // cannot yet know that the headers are complete.
    return "GET /?token=" + panel.Token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel.Port()) + "\r\n";
}

// The server neither answered nor closed the connection.
bool HeldOpen(int socketFd) {
    struct pollfd readable = {socketFd, POLLIN, 0};
    // Does not wait. Data and a close by the other side both make a socket readable, so 0 means
    // that neither has come yet.
    return poll(&readable, 1, 0) == 0;
}

// Waits (within the bound) for the server to close the connection; false
// when it does not. What it sent before goes to received.
bool ClosedByServer(int socketFd, std::string& received, std::chrono::milliseconds bound) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < giveUp) {
        struct pollfd readable = {socketFd, POLLIN, 0};
        // Waits in steps of at most 100 ms, so the bound is looked at again even while the server
        // is silent.
        if (poll(&readable, 1, 100) <= 0) continue;
        char chunk[512];
        const ssize_t count = recv(socketFd, chunk, sizeof chunk, 0);
        // 0 is an orderly close. A reset, which recv reports as an error, counts as closed as
        // well, since the connection is gone either way.
        if (count <= 0) return true;
        received.append(chunk, static_cast<std::size_t>(count));
    }
    return false;
}

TEST_F(ServedPanelTest, AnswersThePageAtOnceWhileSixtySlowClientsHoldHalfSentRequests) {
    Sockets slow;
    for (int client = 0; client < 60; ++client) {
        const int socketFd = ConnectToLoopback(panel_.Port());
        ASSERT_GE(socketFd, 0);
        slow.held.push_back(socketFd);
        const std::string half = HalfRequest(panel_);
        ASSERT_EQ(send(socketFd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    }
    // The clock starts only when all 60 half requests have been sent, so connecting the slow
    // clients does not count towards the time.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(AnswersThePage(panel_));
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // They were accepted before it (in the order they came) and still are
    // held: the page did not wait for their time to run out.
    for (const int socketFd : slow.held) EXPECT_TRUE(HeldOpen(socketFd));
}

TEST_F(ServedPanelTest, DropsAClientThatTricklesItsRequestWhenItsTimeIsUpWithoutAnAnswer) {
    // A byte every 100 ms: each read of the server gets one in time, but the
    // whole request would take seconds longer than the bound.
    const std::string request = PageRequest(panel_);
    // Taken before the connect, so the time measured cannot come out shorter than the time the
    // server held the connection.
    const auto connected = std::chrono::steady_clock::now();
    Sockets client;
    client.held.push_back(ConnectToLoopback(panel_.Port()));
    const int socketFd = client.held.front();
    ASSERT_GE(socketFd, 0);
    std::string received;
    std::size_t sent = 0;
    bool closed = false;
    while (!closed && sent < request.size()) {
        // Serves as the pause between two bytes as well as the look for a close. The request has
        // about 99 bytes, so sending it whole would take some ten seconds.
        closed = ClosedByServer(socketFd, received, std::chrono::milliseconds(100));
        // A send that fails does not move the count. The next turn of the loop then finds the
        // close.
        if (!closed && send(socketFd, request.data() + sent, 1, MSG_NOSIGNAL) == 1) ++sent;
    }
    const auto dropped = std::chrono::steady_clock::now() - connected;
    ASSERT_TRUE(closed) << "the whole request was sent, and the server took it";
    // Nothing at all was sent back, not even an error answer, before the connection was closed.
    EXPECT_EQ(received, "");
    EXPECT_GE(dropped, kRequestBound);
    // The server gave up on a request that was not complete, rather than closing after a whole
    // one.
    EXPECT_LT(sent, request.size());
}

TEST_F(ServedPanelTest, ClosesAConnectionPastTheMostAtOnceAndServesAgainOnceOthersHaveGone) {
    Sockets idle;
    // Fills every place with connections that send nothing. Each must have succeeded, or the one
    // that follows would not be past the limit.
    for (std::size_t connection = 0; connection < kMostConnections; ++connection) {
        idle.held.push_back(ConnectToLoopback(panel_.Port()));
        ASSERT_GE(idle.held.back(), 0);
    }
    Sockets past;
    past.held.push_back(ConnectToLoopback(panel_.Port()));
    ASSERT_GE(past.held.front(), 0);
    std::string received;
    // The bound here is generous: the look at the idle connections afterwards, not the time taken,
    // tells why this one was closed.
    ASSERT_TRUE(ClosedByServer(past.held.front(), received, std::chrono::seconds(20)));
    EXPECT_EQ(received, "");
    // Closed while the others were still held: for being one too many, not late.
    for (const int socketFd : idle.held) EXPECT_TRUE(HeldOpen(socketFd));
    for (const int socketFd : idle.held) close(socketFd);
    // Emptied after the closing by hand, or the destructor would close the same numbers again, and
    // by then they may belong to other sockets.
    idle.held.clear();
    // Tried repeatedly, because the server learns of the closed connections in its own time and
    // may turn away the first tries.
    EXPECT_TRUE(Eventually([&] { return AnswersThePage(panel_); }));
}

TEST_F(ServedPanelTest, ServesAtMostFourPagesAtOnceAndAFifthOnceOneHasGone) {
    std::vector<int> streams;
    for (int page = 0; page < 4; ++page) {
        const int socketFd = ConnectToLoopback(panel_.Port());
        const std::string request = StreamRequest(panel_);
        ASSERT_EQ(send(socketFd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        char start[13] = {};
        // MSG_WAITALL blocks until the 12 bytes are there. Each stream is thus admitted before the
        // next is asked for, and the four places are surely taken when the fifth comes.
        ASSERT_EQ(recv(socketFd, start, 12, MSG_WAITALL), 12);
        EXPECT_EQ(std::string(start), "HTTP/1.1 200");
        streams.push_back(socketFd);
    }
    // Exchange can be used here because the refusal is an ordinary answer that ends, not a stream.
    const HttpAnswer fifth = Exchange(panel_.Port(), StreamRequest(panel_));
    EXPECT_EQ(fifth.status, 429) << fifth.body;
    EXPECT_TRUE(AnswersThePage(panel_)) << "the controls' workers stay free";
    close(streams.back());
    streams.pop_back();
    // The server notices the page that went at its next frame.
    EXPECT_TRUE(Eventually([&] {
        // Each try is a new request on a new connection. A refused one is closed at once, and only
        // the admitted one is kept, so the tries do not use up connections.
        const int socketFd = ConnectToLoopback(panel_.Port());
        const std::string request = StreamRequest(panel_);
        char start[13] = {};
        const bool admitted = send(socketFd, request.data(), request.size(), MSG_NOSIGNAL) > 0 &&
                              recv(socketFd, start, 12, MSG_WAITALL) == 12 && std::string(start) == "HTTP/1.1 200";
        if (admitted)
            streams.push_back(socketFd);
        else
            close(socketFd);
        return admitted;
    }));
    for (const int socketFd : streams) close(socketFd);
}

TEST_F(ServedPanelTest, EndsCleanlyOnSigintWithALineSayingSo) {
    ASSERT_TRUE(AnswersThePage(panel_));
    EXPECT_EQ(panel_.End(SIGINT), 0);
    // The line break in front makes sure that the message begins a line of its own and does not
    // hang on the end of another.
    EXPECT_NE(panel_.Output().find("\nquarnsim serve: ended by SIGINT\n"), std::string::npos) << panel_.Output();
}

TEST(ServeCommand, EndsOnASignalThatComesAsSoonAsItHasPrintedItsAddress) {
    // Most often before its listening thread has begun to listen: such a
    // signal once left it waiting for good.
    TestSharedCard card;
    // Each signal comes twice, as the moment it strikes differs from run to run. Every round
    // starts a new server.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ServedPanel panel(card);
        // Nothing is asked of the server first: waiting for an answer would give it the time to
        // begin listening, and the case would be missed.
        EXPECT_EQ(panel.End(signalNumber), 0) << panel.Output();
    }
}

TEST(ServeCommand, TakesAPortAndRefusesABadOneAsBadInput) {
    TestSharedCard card;
    const ProgramResult badPort = Quarnsim(card, {"serve", "--port", "70000"});
    EXPECT_EQ(badPort.exitStatus, 2);
    EXPECT_EQ(badPort.errors, "quarnsim: --port needs a port from 1 to 65535\n");
    const ProgramResult badCard = Quarnsim(card, {"serve", "QV2-1"});
    EXPECT_EQ(badCard.exitStatus, 2);

    // A port that the system finds free: the server listens where it is told.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0 in the zeroed address, which lets the system choose a free one at the bind.
    // getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    // Must be closed before the server starts, or its own bind would find the port taken. The
    // socket never had a connection, so nothing lingers that would keep the port busy.
    close(probe);
    const int port = ntohs(address.sin_port);
    ServedPanel again(card, {"--port", std::to_string(port), "1"});
    EXPECT_EQ(again.Port(), port);
    EXPECT_TRUE(AnswersThePage(again));
    EXPECT_EQ(again.End(SIGTERM), 0);
}

// The private folders of the page's recordings now in the temporary folder.
std::set<std::string> RecordingFolders() {
    // A set, so that two looks can be compared. The temporary folder is shared with other
    // programs, so the tests ask what has been added since an earlier look and not how many there
    // are.
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().rfind("quarnsim-record-", 0) == 0) folders.insert(entry.path().string());
    }
    return folders;
}

std::size_t Lines(const std::string& path) {
    // A file that does not exist yet counts as 0 lines, so this can be asked repeatedly while a
    // recording gets going.
    std::ifstream file(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
}

TEST_F(ServedPanelTest, RecordsACardOnceAtATimeInAPrivateFileThatTheStopHandsOverAndRemoves) {
    const std::set<std::string> before = RecordingFolders();
    // Gives card 0 values to record. It has to stay alive until the recording has been stopped.
    HeldMeasurement streamer(card_, "stream");
    const HttpAnswer start = Exchange(panel_.Port(), ChangeRequest(panel_, "record/start", "card=0&format=csv"));
    ASSERT_EQ(start.status, 200) << start.body;
    EXPECT_EQ(start.body, "{\"message\":\"recording card 0 as csv: stop to save the file\"}");
    // Sent while the first recording still runs; the same request got 200 a moment before, so only
    // the running one can be the reason.
    const HttpAnswer second = Exchange(panel_.Port(), ChangeRequest(panel_, "record/start", "card=0&format=csv"));
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body, "{\"error\":\"card 0 is being recorded already: stop that recording first\"}");

    std::set<std::string> made;
    for (const std::string& folder : RecordingFolders()) {
        if (before.count(folder) == 0) made.insert(folder);
    }
    ASSERT_EQ(made.size(), 1u);
    // Named for its server, whose start removes it if the server was killed.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(*made.begin()).filename().string(),
                                 std::regex("quarnsim-record-" + std::to_string(panel_.Pid()) + "-[A-Za-z0-9]{6}")))
        << *made.begin();
    const std::string file = *made.begin() + "/recording.csv";
    struct stat folderState {
    }, fileState{};
    ASSERT_EQ(stat(made.begin()->c_str(), &folderState), 0);
    ASSERT_EQ(stat(file.c_str(), &fileState), 0);
    // The mask drops the bits that tell a folder from a file and leaves the permissions: the
    // owner's alone in both cases.
    EXPECT_EQ(folderState.st_mode & 0777, 0700u);
    EXPECT_EQ(fileState.st_mode & 0777, 0600u);
    // Looks at the file on the disk while the recording runs, so the values must reach it before
    // the stop and not only through it.
    ASSERT_TRUE(Eventually([&] { return Lines(file) > 10; }));

    const HttpAnswer stop = Exchange(panel_.Port(), ChangeRequest(panel_, "record/stop", "card=0"));
    ASSERT_EQ(stop.status, 200) << stop.body;
    EXPECT_NE(stop.headers.find("Content-Disposition: attachment; filename=\"quarnsim-card0.csv\"\r\n"),
              std::string::npos)
        << stop.headers;
    EXPECT_NE(stop.headers.find("Content-Type: text/csv; charset=utf-8\r\n"), std::string::npos) << stop.headers;
    ExpectPolicyHeaders(stop.headers);
    // One line break belongs to the heading: 251 of them mean 250 values. The same number must
    // stand in the header that describes the recording.
    const std::size_t rows = static_cast<std::size_t>(std::count(stop.body.begin(), stop.body.end(), '\n')) - 1;
    EXPECT_EQ(stop.body.substr(0, stop.body.find('\n')), "input 0 (V)");
    EXPECT_GT(rows, 10u);
    // What it wrote, without the server's own path.
    EXPECT_NE(stop.headers.find("X-Quarnsim-Recording: " + std::to_string(rows) +
                                " values written to quarnsim-card0.csv: " + std::to_string(rows) +
                                " of input 0 at 1000/s; stopped on the page"),
              std::string::npos)
        << stop.headers;
    EXPECT_TRUE(Eventually([&] { return RecordingFolders() == before; })) << "the file and its folder are removed";

    // A card without a measurement: nothing to hand over, and nothing left behind.
    ASSERT_EQ(Exchange(panel_.Port(), ChangeRequest(panel_, "record/start", "card=1&format=csv")).status, 200);
    const HttpAnswer empty = Exchange(panel_.Port(), ChangeRequest(panel_, "record/stop", "card=1"));
    EXPECT_EQ(empty.status, 422);
    EXPECT_EQ(empty.body, "{\"error\":\"nothing written, no measurement started: stopped on the page\"}");
    // Looked at without waiting, unlike above: with nothing to hand over, the folder must be gone
    // by the time the answer has come.
    EXPECT_EQ(RecordingFolders(), before);
    EXPECT_TRUE(AnswersThePage(panel_));
}

// A folder of the test's own in the temporary folder, removed with what it holds.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp writes the name it chose over the six X in place, so the pattern has to be a
        // string of its own that can be changed, and the path is taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-web-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The form with an error code does not throw when a file cannot be removed; an exception
        // that leaves a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, while the other one may still be in use.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A folder as a recording of the page leaves it, with its file.
std::string RecordingFolder(const ScratchFolder& where, const std::string& name) {
    const std::string folder = where.Path() + "/" + name;
    // Throws because ASSERT can only be used in a function that returns void; GoogleTest reports
    // the exception as a failure of the test.
    if (mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + folder);
    std::ofstream(folder + "/recording.csv") << "input 0 (V)\n1.25\n";
    return folder;
}

TEST(ServeAtItsStart, RemovesTheRecordingFoldersOfServersThatHaveEndedAndKeepsTheRest) {
    TestSharedCard card;
    ScratchFolder temporary;
    // A process that has ended: a child that exits at once, reaped.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    // _exit leaves the child without running exit handlers or writing out buffers copied from the
    // test program, which would otherwise print them twice.
    if (ended == 0) _exit(0);
    // Until it is reaped, an ended process still holds its number, and a check such as kill(pid,
    // 0) would find it as if it ran.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string endedId = std::to_string(ended);
    const std::string abandoned = RecordingFolder(temporary, "quarnsim-record-" + endedId + "-a1B2c3");
    // The folder of a process that runs (this one), and what is not of its
    // kind: an older server's that names no process, another name, and a
    // link to a folder under the name of an ended process's.
    const std::vector<std::string> kept = {
        RecordingFolder(temporary, "quarnsim-record-" + std::to_string(getpid()) + "-d4E5f6"),
        RecordingFolder(temporary, "quarnsim-record-g7H8i9"),
        RecordingFolder(temporary, "quarnsim-recording-" + endedId + "-j1K2l3"),
        RecordingFolder(temporary, "linked"),
    };
    // Its name has the same form as the abandoned folder's, with the same ended process, so only
    // its being a link can spare it. The folder it points to is the last of those kept.
    const std::string link = temporary.Path() + "/quarnsim-record-" + endedId + "-m4N5o6";
    ASSERT_EQ(symlink(kept.back().c_str(), link.c_str()), 0);

    // TMPDIR points the server to the test's own folder, so its cleaning does not touch the
    // machine's real temporary folder.
    ServedPanel panel(card, {}, {"TMPDIR=" + temporary.Path()});
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    // Asks for the file inside, since a folder that was emptied but left standing would otherwise
    // pass. For "linked" this also shows that the link was not followed.
    for (const std::string& folder : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/recording.csv")) << folder;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(panel.End(SIGTERM), 0);
}

}  // namespace
