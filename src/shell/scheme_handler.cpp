/*
 * Answers WebKit's requests for the embedded scheme from the file server. Registration hands
 * WebKit a heap-held shared pointer to that server, and on_request gets it back with each request.
 * It fails a request from another origin; otherwise it looks up the path and lets finish_with wrap
 * the result in a WebKit response.
 */
#include "shell/scheme_handler.hpp"

#include <string>

#include "shell/url_rules.hpp"

namespace qb::shell {

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer user)
{
    const auto& files = *static_cast<std::shared_ptr<const embed::FileServer>*>(user);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri || !is_embedded_origin(uri)) {
        // Only the one origin exists; qb://anything-else answers nothing.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        // WebKit does not take over the error, so it is freed here.
        g_error_free(error);
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    finish_with(request, files->serve(path ? path : "/"));
}

} // namespace

void finish_with(WebKitURISchemeRequest* request, embed::Response response)
{
    // WebKit may read the stream after this function has returned, so the body moves into a heap
    // string that the GBytes points into without copying. The free function deletes the string
    // when the last reference to the bytes goes.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(r, response.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(r, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, r);
    // These drop only our own references; the request, the response and the stream hold theirs for
    // as long as they need them.
    g_object_unref(r);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void register_embedded_scheme(WebKitWebContext* context, std::shared_ptr<const embed::FileServer> files)
{
    // Keeps the file server alive for as long as the scheme is registered; the destroy callback
    // below deletes this pointer.
    auto* keep = new std::shared_ptr<const embed::FileServer>(std::move(files));
    webkit_web_context_register_uri_scheme(
        context, std::string(kEmbeddedScheme).c_str(), on_request, keep,
        [](gpointer p) { delete static_cast<std::shared_ptr<const embed::FileServer>*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Without this, WebKit could treat the scheme's content as insecure mixed content in a secure
    // page.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kEmbeddedScheme).c_str());
}

} // namespace qb::shell
