#pragma once
// The Office document framer as a control: a widget keeping the framer's operations and
// dispatch ids over a document backend (IDocumentFramer). Every operation answers a result
// code instead of raising; the backend paints the document in the control and takes its
// keys and mouse. A program installs the backend factory once; without one, Create fails.
#include <QVariant>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

enum class FramerResult { Ok, Failed, NotSupported };

class IDocumentFramer {
public:
    enum class CallKind { Method, PropertyGet, PropertyPut };
    virtual ~IDocumentFramer() = default;
    // One call of the framer's dispatch interface; result receives a get's value.
    virtual FramerResult Invoke(int32_t dispid, CallKind kind, const QVariantList& args, QVariant* result) = 0;
    // Made part of host, the control that shows the document.
    virtual void Attach(QWidget* host) { (void)host; }
    virtual void Paint(QPainter& painter, const QRect& area) { (void)painter, (void)area; }
    virtual void Resize(const QSize& size) { (void)size; }
    // Input to the document; true when taken.
    virtual bool Input(QEvent* event) { (void)event; return false; }
};

class C_FramerControl : public QWidget {
    Q_OBJECT
public:
    // The dispatch ids of the operations the program calls.
    enum DispId : int32_t {
        DISPID_Activate = 0x10001,
        DISPID_CreateNew = 0x10003,
        DISPID_Open = 0x10004,
        DISPID_Save = 0x10005,
        DISPID_Close = 0x10009,
        DISPID_Caption = 0x1000A,
        DISPID_Titlebar = 0x1000B,
        DISPID_EnableFileCommand = 0x1000F,
        DISPID_BorderStyle = -504,
        DISPID_Menubar = 0x10013,
        DISPID_IsDirty = 0x1001A,
    };
    using Factory = std::function<std::unique_ptr<IDocumentFramer>()>;
    // The backend every control made afterwards uses (the Office engine, or a fake in tests).
    static void SetFramerFactory(Factory factory);
    static bool HasFramerFactory();

    explicit C_FramerControl(QWidget* parent = nullptr);
    ~C_FramerControl() override;

    static QString GetClsid() { return QStringLiteral("{00460182-9E5E-11D5-B7C8-B8269041DD57}"); }

    // Makes the control a child of parent at rect with that id (style WS_VISIBLE shows it);
    // false without a parent or without a backend.
    bool Create(const QString& windowName, uint32_t style, const QRect& rect, QWidget* parent, int id);
    // Binds the control to a backend directly (what Create does with the factory's).
    void SetFramer(std::unique_ptr<IDocumentFramer> framer);
    IDocumentFramer* Framer() const { return m_framer.get(); }

    FramerResult Activate();
    FramerResult CreateNew(const QString& progId);
    FramerResult Open(const QVariant& document, const QVariant& readOnly = {}, const QVariant& progId = {},
                      const QVariant& webUser = {}, const QVariant& webPassword = {});
    FramerResult Save(const QVariant& saveAsDocument = {}, const QVariant& overwrite = {},
                      const QVariant& webUser = {}, const QVariant& webPassword = {});
    FramerResult Close();
    FramerResult SetCaption(const QString& caption);
    FramerResult SetTitlebar(bool on);
    FramerResult SetEnableFileCommand(int32_t item, bool enabled);
    FramerResult SetBorderStyle(int32_t style);
    FramerResult SetMenubar(bool on);
    // The document's unsaved-changes flag into dirty (untouched unless Ok).
    FramerResult GetIsDirty(bool* dirty);
    // Any other operation of the framer's interface, by dispatch id.
    FramerResult Invoke(int32_t dispid, IDocumentFramer::CallKind kind, const QVariantList& args,
                        QVariant* result = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    std::unique_ptr<IDocumentFramer> m_framer;
};
