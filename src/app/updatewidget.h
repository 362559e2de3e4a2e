#pragma once

#include "titledialog.h"

#include <QPointer>

class UpdateManager;

namespace Ui {
class UpdateWidget;
}

// The update dialog: the offered version's summary with a download button, the download's
// progress, and the end of it. The download itself belongs to the update manager, so it goes
// on when the dialog is closed.
class UpdateWidget : public TitleDialog
{
    Q_OBJECT

public:
    // Refused: the offer's signature could not be verified, so nothing was downloaded.
    enum Presentation { UpdateAvailable, UpToDate, Downloading, Done, Failed, Refused };
    Q_ENUM(Presentation)

    explicit UpdateWidget(QWidget* parent = nullptr);
    ~UpdateWidget() override;

    // Start-up: asks the service off the GUI thread and returns at once, so the first window
    // shows without waiting for the answer. When it offers a newer version, a dialog of its
    // own (no parent, deleted when closed) opens with the offer; otherwise nothing shows.
    static void offerAtStart();
    // The start-up dialog once it offers a version (it is built only then), or none.
    static UpdateWidget* startDialog();

    // Prepares the presentation for the check's answer and runs the dialog modally.
    void showUpdate(bool update);
    // The tray's way in: asks the service off the GUI thread and, once the answer is in,
    // opens the dialog window-modal. A download under way shows at once; a call while a check
    // runs or the dialog is open starts nothing new.
    void showWhenChecked();
    bool isWaitingForCheck() const { return m_waitingForCheck; }
    // The same presentation without running the dialog.
    void prepare(bool update);
    Presentation presentation() const { return m_presentation; }

public slots:
    void download_clicked();
    void doneSlot(int result);
    void dataReadProgressSlot(qint64 done, qint64 total);
    void getheaderSlot(qint64 contentLength);

private:
    void checkedSlot(bool update);
    // The installer is kept but not started: why, and where it lies.
    void tellDigestProblem();
    // The offer cannot be verified (result NoUpdateKey or SignatureInvalid): nothing fetched.
    void tellRefusal(int result);
    void setPresentation(Presentation presentation);
    void appendParagraph(const QString& text);
    QString offeredVersion() const;

    Ui::UpdateWidget* m_ui;
    QPointer<UpdateManager> m_manager;
    Presentation m_presentation = UpdateAvailable;
    QString m_refusal; // the state line while Refused
    bool m_waitingForCheck = false;
};
