// The program's own texts on standard output.
#pragma once

void show_usage();
void show_version();
