#pragma once

namespace kx {

// What decides the next request after a reply: the sequencer in the program, a test's own
// script in the exchange's tests.
class RequestDriver {
public:
    virtual ~RequestDriver() = default;
    // A request was finished: the script waits for its reply.
    virtual void waitForReply() = 0;
    // The operation the user asked for and the driver has not served yet (0: none).
    virtual int pendingOperation() const = 0;
    // A good reply arrived: decode it and build the next request.
    virtual void replyArrived() = 0;
    // A reply was lost: go back this many requests and build again.
    virtual void replyLost(int stepsBack) = 0;
    // A reply was lost (or came bad) inside a transfer that must start over rather than repeat
    // one request: true when the driver has built the transfer's first request again.
    virtual bool restartTransfer() { return false; }
};

}  // namespace kx
