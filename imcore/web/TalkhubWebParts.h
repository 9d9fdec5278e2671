#pragma once
// The module's web views live in a library of their own (libtalkhubweb.so), loaded when the
// first of them is made: the module maps the web engine only then, not before the sign-in
// dialog. The module reaches them through this table alone; each view is made here as the
// class its comment names and handed back as its widget.
#include <QString>
#include <QStringList>

#include <memory>

class QObject;
class QUrl;
class QVariant;
class QWidget;

namespace talkhub {

class CQZPhoneNotify;
class IImEngine;

namespace history {
class IHistoryWebView;
}

struct WebParts {
    // The history window's server page.
    std::unique_ptr<history::IHistoryWebView> (*makeHistoryView)(QWidget* parent);
    // The framework's browser control (a qzui::CHtmlCtrlEx), reporting to receiver.
    QWidget* (*makeHtmlCtrl)(QWidget* parent, QObject* receiver);
    // The community view of the user card (a history::CSnsHtmlCard).
    QWidget* (*makeSnsCard)(IImEngine& engine, QWidget* parent);
    // The telephone meeting's page (a CWebQZPhone).
    QWidget* (*makePhoneView)(CQZPhoneNotify& notify, QWidget* parent);
    // Opens an address in any view made here.
    void (*navigate)(QWidget* view, const QUrl& url);
    // Calls a page function of the meeting page: without waiting, or waiting (result may be
    // null); false without a page.
    bool (*callPageAsync)(QWidget* view, const QString& function, const QStringList& params);
    bool (*callPage)(QWidget* view, const QString& function, const QStringList& params, QVariant* result);
};

// The table, the library loaded at the first call; null, and logged, when it cannot be.
const WebParts* LoadWebParts();

}  // namespace talkhub
