#include "tool/tool.h"

namespace kx {

void Tool::wireAutocalScripts() {
    // The own script's keys sit after ACB_SCR_Type and are written only for "ANOTHER".
    settings.Sections.add(autocalScriptsSection(autocalScripts, settings));
}

}  // namespace kx
