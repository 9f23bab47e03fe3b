#include "NavigationRules.h"

#include <string>

#include "NewWindowRules.h"

NavigationTarget WhereNavigationGoes(std::u8string_view address, bool byUser)
{
    const std::u8string scheme = SchemeOf(address);
    for (const std::u8string_view shown : {u8"http", u8"https", u8"about", u8"data", u8"blob", u8"file", u8"javascript"})
        if (scheme == shown)
            return NavigationTarget::Page;
    return byUser && GoesToDesktop(address) ? NavigationTarget::Desktop : NavigationTarget::Nowhere;
}

bool IsEngineResourcePage(std::u8string_view address)
{
    return SchemeOf(address) == u8"res";
}
