/*
 * Provides the recogniser for desktops without speech recognition: initialising answers false and
 * listening throws.
 */
#include "platform/speech_recognition.h"

#include <QTimer>

namespace corvanta {

QCoro::Task<bool> UnavailableSpeechRecognizer::initialize(ErrorHandler, StatusHandler)
{
    co_return false;
}

QCoro::Task<bool> UnavailableSpeechRecognizer::hasPermission()
{
    // Nothing withholds the microphone here; what is missing is the recogniser itself.
    co_return true;
}

QCoro::Task<void> UnavailableSpeechRecognizer::listen(SpeechListenOptions, ResultHandler)
{
    throw SpeechListenFailedException(
        QStringLiteral("error_listen_failed"), QStringLiteral("Speech recognition is not available on this platform."));
    // Never reached, but it makes this function a coroutine, so the exception surfaces when the
    // task is awaited, not at the call.
    co_return;
}

QCoro::Task<void> UnavailableSpeechRecognizer::stop()
{
    co_return;
}

QCoro::Task<void> UnavailableSpeechRecognizer::cancel()
{
    co_return;
}

} // namespace corvanta
