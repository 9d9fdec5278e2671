#pragma once
// A framer backend that records each call (dispatch id, kind, arguments) and answers from
// its script: the dirty flag, a failing Open, and ids it does not support. Paints a page.
#include <QVariant>

#include <memory>
#include <vector>

#include "skin/FramerControl.h"

namespace fakeframer {

struct Call {
    int32_t dispid;
    IDocumentFramer::CallKind kind;
    QVariantList args;
};

// What the fake answers; shared between a test and the fakes its factory makes.
struct Script {
    bool dirty = false;
    bool openFails = false;
    std::vector<int32_t> unsupported;
    std::vector<Call> calls;
    int inputs = 0;  // input events handed to the backend
};

class FakeFramer : public IDocumentFramer {
public:
    explicit FakeFramer(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    FramerResult Invoke(int32_t dispid, CallKind kind, const QVariantList& args, QVariant* result) override;
    void Paint(QPainter& painter, const QRect& area) override;
    bool Input(QEvent* event) override;

private:
    std::shared_ptr<Script> m_script;
    QString m_document;
};

// A factory for C_FramerControl::SetFramerFactory whose fakes all share script.
C_FramerControl::Factory Factory(std::shared_ptr<Script> script);

}  // namespace fakeframer
