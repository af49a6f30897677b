#pragma once
// The application object of every program. Qt has no application-wide
// exception event, so TAplicacao catches what escapes an event handler (and
// calls queued to the GUI thread) in notify() and hands it to the installed
// hook; RodarEmSegundoPlano runs work on a thread and forwards its exception
// to the GUI thread instead of ending the process.

#include <QApplication>
#include <exception>
#include <functional>

class QThread;

using TAoFalharApp = std::function<void(QObject *sender, const std::exception &e)>;

class TAplicacao : public QApplication {
    Q_OBJECT
public:
    TAplicacao(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The handler of unhandled exceptions (InstalarGanchoDeErro, ui/Dialogo.h, sets it).
    static void DefinirAoFalhar(TAoFalharApp f);
    static TAoFalharApp AoFalhar();
    // Routes the exception being handled (inside a catch block) to the handler.
    static void TratarExcecaoAtual(QObject *sender);
    // Logs an exception that nobody caught and is about to end the process.
    static void InstalarTerminar();
};

// The exception of an unknown type (not derived from std::exception).
class EExcecaoDesconhecida : public std::exception {
public:
    const char *what() const noexcept override { return ""; }
};

// Runs trabalho on a new thread. Success: aoTerminar runs on the GUI thread.
// Failure: the exception is re-raised on the GUI thread, where the global
// hook reports it; the process goes on. Returns the thread (deleted when done).
QThread *RodarEmSegundoPlano(std::function<void()> trabalho, std::function<void()> aoTerminar = nullptr);
