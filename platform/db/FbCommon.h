#pragma once
// Internal to the access layer: Firebird entry points and status handling.

#include "Database.h"

#include <firebird/Interface.h>

namespace db::fb {

Firebird::IMaster *master();
Firebird::IProvider *provider();
Firebird::IUtil *util();

// Builds our Error from a Firebird status vector (message, SQLCODE, kind).
Error toError(const Firebird::IStatus *status);
ErrorKind classify(const intptr_t *vector);

// A status object for one owner (a connection, transaction, query...): the owner is used by
// one thread at a time, so its status is too.
class Status {
public:
    Status() : raw_(master()->getStatus()), wrap_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *operator&() { return &wrap_; }
    Firebird::ThrowStatusWrapper *get() { return &wrap_; }

private:
    Firebird::IStatus *raw_;
    Firebird::ThrowStatusWrapper wrap_;
};

// For cleanup paths: errors are collected, never thrown.
class QuietStatus {
public:
    QuietStatus() : raw_(master()->getStatus()), wrap_(raw_) {}
    ~QuietStatus() { raw_->dispose(); }
    Firebird::CheckStatusWrapper *operator&() { return &wrap_; }
    bool failed() const { return wrap_.getState() & Firebird::IStatus::STATE_ERRORS; }

private:
    Firebird::IStatus *raw_;
    Firebird::CheckStatusWrapper wrap_;
};

// Frees an interface with free()/close()/detach() semantics, releasing it when that fails
// (handle already dead: connection lost, transaction ended...).
// The handle is taken out of its owner before the call: a handle is let go once, whatever the
// call does.
template <typename T, typename F>
void finish(T *&obj, F call)
{
    T *h = obj;
    obj = nullptr;
    if (!h)
        return;
    QuietStatus st;
    call(h, &st);
    if (st.failed())
        h->release();
}

// Lets go of a handle of an attachment known to be gone (its client side already cut): no
// rollback, free or detach is asked for first.
template <typename T>
void abandon(T *&obj)
{
    T *h = obj;
    obj = nullptr;
    if (h)
        h->release();
}

} // namespace db::fb

#define DB_FB_TRY try {
#define DB_FB_CATCH                                                                                \
    }                                                                                              \
    catch (const Firebird::FbException &e_)                                                        \
    {                                                                                              \
        throw ::db::fb::toError(e_.getStatus());                                                   \
    }
