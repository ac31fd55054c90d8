// Writing a DANFE PDF so that a file is reported written only when it is whole: cairo's
// PDF surface writes through a stream into a temporary file beside the destination,
// which is flushed and renamed over it. Used by danfe_retrato and danfce.
#pragma once

#include <cairo.h>

#include <functional>
#include <string>

namespace orvik {

// Creates a PDF surface of the size (points) with the title, lets desenhar draw on it,
// finishes it and puts the file at arquivoPDF (owner-only, replacing a previous one).
// Any failure (cairo's status, a short or failed write, as on a full disk, fsync,
// close, rename) leaves no file behind and raises EOrvikNFeException
// "Não foi possível gravar o PDF do DANFE "<arquivoPDF>": <reason>".
void GravarPDF(const std::string& arquivoPDF, double largura, double altura, const char* titulo,
               const std::function<void(cairo_surface_t*)>& desenhar);

}  // namespace orvik
