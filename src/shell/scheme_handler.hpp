#pragma once
// The shell's private URI scheme "qb": the embedded page, served from the table compiled
// into the executable with the content security policy on every document.
#include <memory>

#include <webkit2/webkit2.h>

#include "embed/file_server.hpp"

namespace qb::shell {

// Registers "qb" on `context` as a secure scheme (so Web Crypto, the clipboard and module
// scripts work as on https) and answers qb://localhost/<path> from `files`.
void register_embedded_scheme(WebKitWebContext* context, std::shared_ptr<const embed::FileServer> files);

// Finishes one scheme request with a file server response.
void finish_with(WebKitURISchemeRequest* request, embed::Response response);

} // namespace qb::shell
