// printf-style formatting for the host's print and log routines.
//
// Handles flags, width and precision (also given as *), the length
// modifiers hh, h, l, ll and L, and the conversions d i u o x X c s p f F e
// E g G and %.  "%hs" is a byte text, as in the kernel's own formats.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "korsim/host.h"

namespace korsim {

namespace {

int significant_digits(const std::string& t) {
    int n = 0;
    bool lead = true;
    for (char c : t) {
        if (c == 'e' || c == 'E') break;
        if (c < '0' || c > '9') continue;
        if (lead && c == '0') continue;
        lead = false;
        ++n;
    }
    return n;
}

std::string strip_zeros(std::string t) {
    size_t e = t.find_first_of("eE");
    std::string exp = e == std::string::npos ? "" : t.substr(e);
    std::string man = e == std::string::npos ? t : t.substr(0, e);
    if (man.find('.') != std::string::npos) {
        while (!man.empty() && man.back() == '0') man.pop_back();
        if (!man.empty() && man.back() == '.') man.pop_back();
    }
    if (man == "-0") man = "0";
    return man + exp;
}

}  // namespace

// A number in at most `width` characters that never loses its magnitude:
// fixed notation where it fits, otherwise exponent form, whichever keeps
// more significant digits; trailing zeros are dropped.  This is what the
// host's "%W.99f" (best fit) gives.
int best_fit_number(char* out, int width, double d) {
    // The shortest text that reads back as exactly this double, when it fits.
    char buf[64];
    if (width >= 1 && d == d) {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
        if (ec == std::errc() && end - buf <= width) {
            int n = (int)(end - buf);
            for (int i = 0; i < n; ++i) out[i] = buf[i] == 'e' ? 'E' : buf[i];
            return n;
        }
    }
    std::string s = best_fit_number(d, width);
    std::memcpy(out, s.data(), s.size());
    return (int)s.size();
}

std::string best_fit_number(double d, int width) {
    char buf[512];
    if (width < 1) width = 1;
    if (d != d) return ".";
    if (d == 0) return "0";
    {
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
        if (ec == std::errc() && end - buf <= width) {
            for (char* c = buf; c < end; ++c)
                if (*c == 'e') *c = 'E';
            return std::string(buf, end);
        }
    }
    std::string fixed;
    std::snprintf(buf, sizeof buf, "%.0f", d);
    int intlen = (int)std::strlen(buf);
    if (intlen <= width) {
        int decimals = width - intlen - 1;
        if (decimals > 0) std::snprintf(buf, sizeof buf, "%.*f", decimals, d);
        // Rounding may carry into a new digit: shorten once more.
        if ((int)std::strlen(buf) > width && decimals > 0)
            std::snprintf(buf, sizeof buf, "%.*f", decimals - 1, d);
        if ((int)std::strlen(buf) <= width) fixed = buf;
    }
    std::string expo;
    for (int p = width; p >= 0; --p) {
        std::snprintf(buf, sizeof buf, "%.*E", p, d);
        if ((int)std::strlen(buf) <= width) {
            expo = buf;
            break;
        }
    }
    if (fixed.empty() || (!expo.empty() && significant_digits(expo) > significant_digits(fixed)))
        return strip_zeros(expo.empty() ? fixed : expo);
    return strip_zeros(fixed);
}

namespace {

// The host's log directives (the log routines only, xpslog and xps):
//   %Nb  a pointer to an N-character blank-padded field (N default 8),
//        written without its trailing blanks;
//   %u   a pointer to a counted text {int16 length, then the text},
//        written by its length (a negative length as none).
// Everywhere else %u is printf's unsigned number.
bool log_directive(char conv, const std::string& spec, const std::string& len, va_list* ap,
                   std::string* out) {
    if (conv == 'b') {
        int width = 0;
        for (char ch : spec)
            if (ch >= '0' && ch <= '9') width = width * 10 + (ch - '0');
        if (width <= 0) width = 8;
        const char* field = va_arg(*ap, const char*);
        if (!field) return out->append("(null)"), true;
        std::string text(field, strnlen(field, (size_t)width));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        *out += text;
        return true;
    }
    if (conv == 'u' && len.empty()) {
        const u8* record = va_arg(*ap, const u8*);
        if (!record) return out->append("(null)"), true;
        i16 n;
        std::memcpy(&n, record, sizeof n);
        if (n > 0) out->append((const char*)record + 2, (size_t)n);
        return true;
    }
    return false;
}

std::string vformat_as(const char* f, va_list ap, bool log);

}  // namespace

std::string vformat(const char* f, va_list ap) { return vformat_as(f, ap, false); }
std::string vformat_log(const char* f, va_list ap) { return vformat_as(f, ap, true); }

namespace {

std::string vformat_as(const char* f, va_list ap, bool log) {
    std::string out;
    if (!f) return out;
    while (*f) {
        if (*f != '%') {
            out += *f++;
            continue;
        }
        const char* start = f++;
        if (*f == '%') {
            out += '%';
            ++f;
            continue;
        }
        std::string spec = "%";
        while (*f && std::strchr("-+ #0", *f)) spec += *f++;
        int width = -1, prec = -1;
        bool has_width = false, has_prec = false;
        if (*f == '*') {
            width = va_arg(ap, int);
            has_width = true;
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') spec += *f++;
        }
        if (has_width) spec += std::to_string(width);
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                prec = va_arg(ap, int);
                has_prec = true;
                ++f;
                spec += "." + std::to_string(prec < 0 ? 0 : prec);
            } else {
                spec += '.';
                while (*f >= '0' && *f <= '9') spec += *f++;
            }
        }
        std::string len;
        while (*f && std::strchr("hlLqjzt", *f)) len += *f++;
        char conv = *f ? *f++ : 0;
        char buf[512];
        if (log && log_directive(conv, spec, len, &ap, &out)) continue;
        switch (conv) {
            case 'd':
            case 'i': {
                long long v;
                if (len == "ll" || len == "q") v = va_arg(ap, long long);
                else if (len == "l") v = va_arg(ap, long);
                else v = va_arg(ap, int);
                if (len == "h") v = (short)v;
                if (len == "hh") v = (signed char)v;
                std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), v);
                out += buf;
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                unsigned long long v;
                if (len == "ll" || len == "q") v = va_arg(ap, unsigned long long);
                else if (len == "l") v = va_arg(ap, unsigned long);
                else v = va_arg(ap, unsigned int);
                if (len == "h") v = (unsigned short)v;
                if (len == "hh") v = (unsigned char)v;
                std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), v);
                out += buf;
                break;
            }
            case 'c': {
                int c = va_arg(ap, int);
                std::snprintf(buf, sizeof buf, (spec + "c").c_str(), c);
                out += buf;
                break;
            }
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                // Precision bounds the bytes read: the text need not be terminated.
                std::string text;
                if (has_prec || spec.find('.') != std::string::npos) {
                    int p = prec;
                    if (!has_prec) p = std::atoi(spec.substr(spec.find('.') + 1).c_str());
                    text.assign(s, strnlen(s, p < 0 ? 0 : (size_t)p));
                } else {
                    text = s;
                }
                std::string w = spec.substr(0, spec.find('.'));
                int wv = 0;
                bool left = w.find('-') != std::string::npos;
                for (char ch : w)
                    if (ch >= '0' && ch <= '9') wv = wv * 10 + (ch - '0');
                if (has_width) {
                    wv = width < 0 ? -width : width;
                    left = left || width < 0;
                }
                if ((int)text.size() < wv) {
                    std::string pad(wv - text.size(), ' ');
                    text = left ? text + pad : pad + text;
                }
                out += text;
                break;
            }
            case 'p': {
                void* p = va_arg(ap, void*);
                std::snprintf(buf, sizeof buf, "%p", p);
                out += buf;
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                double d = (len == "L") ? (double)va_arg(ap, long double) : va_arg(ap, double);
                if (conv == 'f' && !has_prec && spec.size() > 3 &&
                    spec.compare(spec.size() - 3, 3, ".99") == 0) {
                    int w = std::atoi(spec.c_str() + 1);
                    out += best_fit_number(d, w > 0 ? w : 12);
                    break;
                }
                std::snprintf(buf, sizeof buf, (spec + conv).c_str(), d);
                out += buf;
                break;
            }
            default:
                // Not a conversion the host knows: keep the text as written.
                out.append(start, f);
                break;
        }
    }
    return out;
}

}  // namespace

std::string format(const char* f, ...) {
    va_list ap;
    va_start(ap, f);
    std::string s = vformat(f, ap);
    va_end(ap);
    return s;
}

}  // namespace korsim
