// What selecting with one element argument came to in one document.
#pragma once

enum class argument_outcome { selected, selected_nothing, failed };
