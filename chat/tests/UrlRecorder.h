#pragma once
// Records the local files the code under test asks the desktop to open, in place of opening
// them; installed for its lifetime.
#include <QObject>
#include <QUrl>

#include <vector>

namespace chattest {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    std::vector<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};

}  // namespace chattest
