#pragma once

#include <QMap>
#include <QWidget>

class QButtonGroup;
class QFormLayout;

// The rows of a notice map: per kind a label with the count ("3位新粉丝，") and a link
// button that opens the matching page of the web site. Rows are only ever appended.
class NoticeDetail : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFirstKind = 1;
    static constexpr int kLastKind = 17;

    explicit NoticeDetail(QWidget* parent = nullptr);

    // Ignores kinds outside 1..17.
    void addNotice(int kind, int count);
    // One row per entry, in ascending kind order.
    void setNotices(const QMap<int, int>& notices);

    int rowCount() const;

    // The page a kind's link opens: the site's (kind 4: the personal space's) address with
    // the kind's path; empty for kinds without a page.
    static QString target(int kind);

public Q_SLOTS:
    void buttonClickSlot(int kind);

private:
    QFormLayout* m_layout;
    QButtonGroup* m_group;
};
