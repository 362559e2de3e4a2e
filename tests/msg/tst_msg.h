#pragma once

#include <QObject>

// One test class for the message service client, its cases spread over a file per layer:
// the byte-level protocol (tst_frames.cpp) and the socket against a scripted server
// (tst_msgsocket.cpp).
class TestMsg : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // Frames, splitter, dispatcher
    void splitter_data();
    void splitter();
    void splitterCap();
    void parseFrame_data();
    void parseFrame();
    void dispatch_data();
    void dispatch();
    void buildFrame_data();
    void buildFrame();
    void talkContent_data();
    void talkContent();

    // Socket against a scripted server
    void authReplies_data();
    void authReplies();
    void segments_data();
    void segments();
    void pushes_data();
    void pushes();
    void emptyFrames_data();
    void emptyFrames();
    void pushWhileAuthWaits();
    void timeReply();
    void listOnlineFillsMap();
    void sendTalkOnWire_data();
    void sendTalkOnWire();
    void silentServerTimesOut();
    void callsWithoutConnectionFailAtOnce();
    void hostWithoutAddress();
    void oversizedFrameReconnects();
    void oversizedFrameEndsWait();
    void reconnectsAfterRestart();
    void failedReauthRetries();
    void forcedOfflineStopsReconnect();
    void logoutKeepsReconnect();
    void publishedSocket();
    void waitEndsOnOwnReply_data();
    void waitEndsOnOwnReply();
    void reconnectAsksListOnline();
    void refusedReauthStops_data();
    void refusedReauthStops();
    void unreachableKeepsRetrying_data();
    void unreachableKeepsRetrying();
    void slowWebSideDoesNotBlock_data();
    void slowWebSideDoesNotBlock();
};

// Debug lines written so far (the tests install a handler that keeps them).
QStringList capturedLog();
void clearCapturedLog();
