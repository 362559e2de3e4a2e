/*
 * Declares the single Qt Test class. QTest runs its private slots in declaration order, calls init
 * before each one, and runs a slot once per row of the table its _data partner builds.
 */
#pragma once

#include <QObject>

// One test class for the web service client, its cases spread over a file per layer:
// transport (tst_transport.cpp), records and requests (tst_requests.cpp), manager
// (tst_manager.cpp).
class TestNet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Defined in tst_net.cpp, where it resets UserInfo, the RequestManager singleton, the
    // application key and the request host, so no test sees another test's state.
    void init();

    // HTTP transport
    void parseUrl_data();
    void parseUrl();
    void requestBytes_data();
    void requestBytes();
    void answers_data();
    void answers();
    void parseResponse_data();
    void parseResponse();
    void refusedConnection();
    void fullBacklogTimesOut();
    void answerThatNeverEndsTimesOut();
    void oversizedAnswerRefused();
    void largeAnswerArrivesWhole();
    void socketsClosedOnEveryPath();
    void drippingAnswerEndsAtDeadline_data();
    void drippingAnswerEndsAtDeadline();
    void deadlineCoversConnect();
    void slowAnswerWithinBudgetArrives();

    // Records and REST requests
    void userInfoSession();
    void makeUrl_data();
    void makeUrl();
    void makeParams_data();
    void makeParams();
    void catalogueParams_data();
    void catalogueParams();
    void parseRefusesBadAnswers_data();
    void parseRefusesBadAnswers();
    void loginAnswer();
    void loginAnswerWithoutKeys();
    void connectTokenAnswer();
    void personListAnswers_data();
    void personListAnswers();
    void personInfoAnswer();
    void userCardAnswer();
    void isConcernedAppends();
    void concernAnswers_data();
    void concernAnswers();
    void seriesAnswer();
    void beautyGirlAnswer();
    void versionAnswer();
    void locationAnswer();

    // Request manager
    void encodeQueryText_data();
    void encodeQueryText();
    void makeQuery_data();
    void makeQuery();
    void getSendsKeyTokenAndParams();
    void loginPostsJsonAndKeepsToken();
    void autologinUsesSavedToken();
    void concernParamsInQueryOnce_data();
    void concernParamsInQueryOnce();
    void signalOrder_data();
    void signalOrder();
    void versionWithoutToken();
    void versionFailureSendsNoError();
    void defaultAppkeyAndSingleton();
    void secretsNeverLogged();
    void failureReasons_data();
    void failureReasons();
};
