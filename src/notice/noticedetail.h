#pragma once

#include <QMap>
#include <QWidget>

class QButtonGroup;
class QFormLayout;
class QLabel;

// The rows of a notice map: per kind a label with the count ("3位新粉丝，") and a link
// button that opens the matching page of the web site. One row per kind, in ascending kind
// order: a later count of a kind replaces the one shown, so however many maps come the rows
// are at most one per kind.
class NoticeDetail : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFirstKind = 1;
    static constexpr int kLastKind = 17;

    explicit NoticeDetail(QWidget* parent = nullptr);

    // Ignores kinds outside 1..17. A kind shown already gets the new count in its row.
    void addNotice(int kind, int count);
    // The entries of the map, each into its kind's row.
    void setNotices(const QMap<int, int>& notices);

    int rowCount() const;
    static constexpr int kMaxRows = kLastKind - kFirstKind + 1;

    // The page a kind's link opens: the site's (kind 4: the personal space's) address with
    // the kind's path; empty for kinds without a page.
    static QString target(int kind);

public Q_SLOTS:
    void buttonClickSlot(int kind);

private:
    QFormLayout* m_layout;
    QButtonGroup* m_group;
    QMap<int, QLabel*> m_counts; // by kind
};
