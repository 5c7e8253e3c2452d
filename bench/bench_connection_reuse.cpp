// 256 chunk uploads of 64 KiB each, as byte ranges of one file, POSTed over TLS to a server on
// 127.0.0.1: once on the thread's reused connection, once with a fresh connection (and TLS
// handshake) per request. Prints the total and per-request times and their ratio.
// The server's key and self-signed certificate are made at start; the client trusts only it.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "engine/http.h"

using namespace quintaro::bench;
namespace http = quintaro::http;

namespace {

constexpr int CHUNKS = 256;
constexpr std::uint64_t CHUNK = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("certificate extension refused");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A P-256 key and a certificate for 127.0.0.1 signed with it, as PEM files.
void make_certificate(const fs::path& cert_path, const fs::path& key_path) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) throw std::runtime_error("OpenSSL could not make a key");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("OpenSSL could not sign");
    std::unique_ptr<std::FILE, FileCloser> cert_file(std::fopen(cert_path.c_str(), "wb"));
    std::unique_ptr<std::FILE, FileCloser> key_file(std::fopen(key_path.c_str(), "wb"));
    if (!cert_file || !key_file || PEM_write_X509(cert_file.get(), cert.get()) != 1 ||
        PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        throw std::runtime_error("cannot write the certificate");
    }
}

// Sends every chunk from a thread of its own, whose connection closes when it ends; returns the
// seconds it took.
double upload_chunks(const std::string& url, const fs::path& media, const fs::path& ca, bool fresh) {
    double seconds = 0;
    std::thread([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CHUNKS; ++i) {
            http::Request req{.method = http::Method::Post, .url = url};
            req.body = http::FileRange{media.string(), static_cast<std::uint64_t>(i) * CHUNK, CHUNK};
            if (http::send(req, http::Connection{.fresh = fresh, .ca_file = ca.string()}).status != 200) {
                throw std::runtime_error("chunk refused");
            }
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }).join();
    return seconds;
}

}  // namespace

int main() {
    const ScratchFolder folder;
    const fs::path cert = folder / "cert.pem";
    const fs::path key = folder / "key.pem";
    make_certificate(cert, key);
    const fs::path media = folder / "chunks.bin";
    write_media(media, CHUNKS * CHUNK / MIB);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    if (!server.is_valid()) throw std::runtime_error("the TLS server did not start");
    // Otherwise the reply's separate writes wait on delayed acknowledgements, some 40 ms each.
    server.set_tcp_nodelay(true);
    server.Post("/chunk",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/chunk";

    upload_chunks(url, media, cert, false);  // warm-up: page cache, code, TLS library
    const double reused = upload_chunks(url, media, cert, false);
    const double fresh = upload_chunks(url, media, cert, true);
    std::printf("%d POSTs of %llu KiB over TLS to 127.0.0.1\n", CHUNKS, static_cast<unsigned long long>(CHUNK / 1024));
    std::printf("reused connection  %8.1f ms total  %6.3f ms per request\n", reused * 1e3, reused * 1e3 / CHUNKS);
    std::printf("fresh connections  %8.1f ms total  %6.3f ms per request\n", fresh * 1e3, fresh * 1e3 / CHUNKS);
    std::printf("fresh / reused     %8.2f x\n", fresh / reused);

    server.stop();
    listener.join();
    return 0;
}
