// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "search/hit.h"
#include "search/matcher.h"
#include "search/search_job.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace tolvane {

class Document;
class FindResults;
class FindWindow;
class FinderHost;
class HitMarks;
class ListGrowth;
class StatusLine;
struct SaveSummary;

// Finding in the open file: the window "查找" and its steps (F3, Shift+F3),
// 全部查找 into the window "查找结果" and the saving of its lines, and the
// marks of the hits listed, on the text on view and on the block buttons.
class Finder : public QObject {
    Q_OBJECT
public:
    Finder(Document &document, FinderHost &host, StatusLine &status);

    // Opens "查找", with the text selected on view to find.
    void ShowFind();
    void FindNext();
    void FindPrevious();
    void FindAll();
    void StopSearch();
    // Stops the search and drops what it found: another file is opened.
    void ForgetSearch();
    // Ends the search and closes its windows: the window closes.
    void Close();
    bool searching() const;
    FindWindow *findWindow() const { return m_find; }
    FindResults *findResults() const { return m_results; }
    void ShowHit(const Hit &hit);
    // Marks every hit listed that lies in the text on view (none when the
    // list is closed or empty).
    void MarkHitsOnView();

private:
    void StartSearch(SearchRequest::Kind kind);
    // The list and its marks begin again, for a search of every hit.
    void BeginList(const QString &pattern, bool invert, const Matcher &matcher,
                   const QByteArray &wholeText);
    // The file shown whole is cut into blocks now: the list is made again over them.
    void Relist();
    void SearchProgressed(const SearchBatch &batch);
    void SearchFinished(const SearchSummary &summary);
    void WaitingFor(std::int64_t block, std::int64_t done, std::int64_t total);
    // Saves the lines listed in 查找结果 to a file the user chooses.
    void SaveResults();
    void SaveFinished(const SaveSummary &summary, const QString &path, bool partial);

    Document &m_document;
    FinderHost &m_host;
    StatusLine &m_status;
    SearchRequest::Kind m_kind = SearchRequest::All;
    QString m_pattern;
    std::optional<TextPosition> m_lastShown; // the hit last selected by a search
    // The search listed in 查找结果, to read and save its rows.
    std::optional<Matcher> m_listMatcher;
    QString m_listPattern;
    bool m_listInvert = false;
    QByteArray m_listText;         // the text searched, for a file shown whole
    std::int64_t m_waitingFor = 0; // the block a step waits for the split to write
    FindWindow *m_find = nullptr;
    FindResults *m_results = nullptr;
    // The list of a search that ended goes on with a followed file.
    ListGrowth *m_growth = nullptr;
    HitMarks *m_marks = nullptr; // on the text on view
};

} // namespace tolvane
