/*
 * Tracks how far a sign-in has come and tells listeners through changed(). The state and the
 * finished flag live here, while the kind and the IM flag are kept in the shared parameters.
 * Values are stored before the signal goes out, so a slot reads the new ones.
 */
#include "qzshell/LoginState.h"

#include "qzmodule/QZHostIds.h"
#include "qzshell/QZParamter.h"

CLoginState::CLoginState(CQZParamter& param) : m_param(param) {}

int CLoginState::Kind() const {
    int kind = QZ_LOGINKIND_PASSWORD;
    m_param.Query(QZ_PARAM_LOGINKIND, nullptr, &kind);
    return kind;
}

void CLoginState::SetKind(int kind) {
    m_param.Set(QZ_PARAM_LOGINKIND, nullptr, &kind);
    emit changed();
}

void CLoginState::SetFinished(bool finished) {
    m_finished = finished;
    emit changed();
}

void CLoginState::SetState(int state) {
    m_state = state;
    emit changed();
}

bool CLoginState::IMSignedIn() const { return m_param.IsIMSignedIn(); }

void CLoginState::SetIMSignedIn(bool on) {
    m_param.SetIMSignedIn(on);
    emit changed();
}

void CLoginState::Begin(int kind) {
    m_param.Set(QZ_PARAM_LOGINKIND, nullptr, &kind);
    m_finished = false;
    m_state = kPending;
    emit changed();
}

void CLoginState::OnPresence(int presence) {
    // Both ends of the range count as signed in; a value outside it is a failure. The attempt is
    // finished either way, so success must be read from the state.
    m_state = (presence >= QZ_STATUS_ONLINE && presence <= QZ_STATUS_HIDDEN) ? kPresence : kFailed;
    m_finished = true;
    emit changed();
}

void CLoginState::OnPortalRequired() {
    int kind = QZ_LOGINKIND_PORTAL;
    m_param.Set(QZ_PARAM_LOGINKIND, nullptr, &kind);
    m_state = kPortal;
    m_finished = true;
    emit changed();
}

void CLoginState::Reset() {
    m_state = kPending;
    m_finished = false;
    m_param.SetIMSignedIn(false);
    emit changed();
}
