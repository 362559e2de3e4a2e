#pragma once

// Limits and result codes of a chat message ("sendTalk") that the client and the service
// share, so that what the input box lets through is what the service takes.
namespace TalkLimits {

// The most UTF-8 bytes of a message body: the input box stops there, the service refuses
// longer bodies.
constexpr int kMaxTalkBodyBytes = 10 * 1024;

// The most bytes of a "sendTalk" frame's JSON content.
constexpr int kMaxTalkBytes = 64 * 1024;

// A body of control characters is six times longer once escaped as JSON ("\u0001"); the
// rest of the object ("To", the key names) fits in what is left.
static_assert(6 * kMaxTalkBodyBytes + 1024 <= kMaxTalkBytes,
              "a body at its limit must fit a sendTalk frame however it is escaped");

// The "sendTalk" result byte.
constexpr char kTalkDelivered = 0; // pushed to the receiver's live connection
constexpr char kTalkKept = 1;      // stored for the receiver's next sign-in
constexpr char kTalkRefused = 2;   // not taken: the client marks it not sent

} // namespace TalkLimits
