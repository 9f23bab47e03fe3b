#pragma once

// Where the configurator's login page holds its two fields: their positions in the element
// collection ("All") of the page's first form, counted from 0. The stand-in configurator
// builds its login form from these two lines (standin/login_form.py reads them), so each
// stays a plain integer constant of its own.

namespace LoginForm {
inline constexpr int IdentifierElement = 13;
inline constexpr int PasswordElement = 18;
} // namespace LoginForm
