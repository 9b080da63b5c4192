#pragma once
// An operator text of the text tables as a QString.
#include <QString>

#include "resources/Texts.h"

namespace qm::camera {

inline QString qtext(Language language, TextId id)
{
    const std::string_view t = text(language, id);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

}  // namespace qm::camera
