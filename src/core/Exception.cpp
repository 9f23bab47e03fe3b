#include "Exception.h"

#include <new>
#include <utility>

#include "Messages.h"
#include "Utf.h"

Exception::Exception(UnicodeString message) : message_(std::move(message)) {}

const char* Exception::what() const noexcept
{
    return reinterpret_cast<const char*>(message_.c_str());
}

UnicodeString ErrorMessage(std::exception_ptr error)
{
    UnicodeString message;
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = Messages::OutOfMemory;
    } catch (const std::exception& e) {
        // A library's text is not necessarily UTF-8.
        if (const char* what = e.what())
            message = ValidUtf8(what);
    } catch (...) {
    }
    if (message.empty())
        message = Messages::UnexpectedError;
    return message;
}
