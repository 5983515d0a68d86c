// Every line the program writes about itself on standard error: one
// function makes them all, so that one failure reads the same way in every
// mode and on every path.
#pragma once

// Writes "fenwisk: ", the formatted text and a line end, in one write.
[[gnu::format(printf, 1, 2)]] void report(const char *format, ...);

// The same, followed by ": " and strerror(error) when error is not 0.
[[gnu::format(printf, 2, 3)]] void report_errno(int error, const char *format, ...);

// "fenwisk: out of memory", with nothing allocated on the way: safe to
// call where any allocation may fail.
void report_out_of_memory();
