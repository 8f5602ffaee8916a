// Writes url_cases.json: how the WHATWG `URL` of Node reads each input below. The native
// URL reader of the LAN bridge must read every one of them the same way, because the page
// builds these URLs with the same rules and the address guard decides on what is read.
//
// Regenerate after adding inputs (the JSON is committed; the native tests only read it):
//   node tests/text/gen_url_cases.mjs > tests/text/url_cases.json
const inputs = [
  // Plain forms, ports and the scheme's letter case.
  'http://192.168.1.20/', 'HTTP://192.168.1.20/', 'Http://Example.LOCAL:8722/api/hub/status',
  'http://192.168.1.20:8080/api?x=1#f', 'http://192.168.1.20:80/', 'http://192.168.1.20:/',
  'http://192.168.1.20:0080/x', 'http://192.168.1.20:65535/', 'http://192.168.1.20:65536/',
  'http://192.168.1.20:8a/', 'http://192.168.1.20:-1/', 'http://192.168.1.20: 80/',
  // IPv4 spelled in decimal, hex, octal, with fewer parts, or percent-encoded.
  'http://3232235777/', 'http://0xC0A80101/', 'http://0300.0250.01.01/', 'http://0xc0.0xa8.1.1/',
  'http://192.168.257/', 'http://192.11010305/', 'http://10.1/', 'http://127.1/', 'http://0x7f.1/',
  'http://017700000001/', 'http://134744072/', 'http://0x08080808/', 'http://0/', 'http://0x/',
  'http://00/', 'http://1.2.3.4./', 'http://1.2.3.4../', 'http://1.2.3.4.5/', 'http://256.0.0.1/',
  'http://1.2.3.256/', 'http://4294967295/', 'http://4294967296/', 'http://0x100000000/',
  'http://08.1.1.1/', 'http://09/', 'http://1.2.3.09/', 'http://foo.1/', 'http://foo.0x/',
  'http://0x.0x.0/', 'http://1.2.3.4.x/', 'http://%31%39%32.168.1.1/', 'http://192%2e168%2e1%2e1/',
  'http://0x7f%2e1/', 'http://999999999999999999999/', 'http://0xffffffffffffffffff/',
  'http://\uff10x7f.1/', 'http://\uff11\uff19\uff12\uff0e\uff11\uff16\uff18\uff0e\uff11\uff0e\uff11/',
  'http://192\u3002168\u30021\u30021/', 'http://8.8.8.8/', 'http://8.8.8.8.nip.io/',
  'http://169.254.169.254/latest/', 'http://0177.0.0.1/', 'http://127.0.0.1.:80/',
  // Slashes and backslashes.
  'http:\\\\192.168.1.1\\a\\b', 'http:/192.168.1.1/', 'http:192.168.1.1/', 'http:///192.168.1.1/',
  'http:\\/\\192.168.1.1/', 'http://192.168.1.1\\@8.8.8.8/', 'http://192.168.1.1\\.8.8.8.8/',
  // User information that might be read as the host.
  'http://user:pass@192.168.1.1/', 'http://8.8.8.8@192.168.1.1/', 'http://192.168.1.1@8.8.8.8/',
  'http://a@b@192.168.1.1/', 'http://user:p@ss:w@10.0.0.1/', 'http://@192.168.1.1/', 'http://user@/',
  'http://:@10.0.0.1/', 'http://10.0.0.1:80@8.8.8.8/', 'http://10.0.0.1#@8.8.8.8/',
  'http://10.0.0.1?@8.8.8.8/', 'http://user%40x:p%3A@10.0.0.1/', 'http://u\u00e9:p w@10.0.0.1/',
  'http://10.0.0.1%40evil.test/', 'http://[::1]@10.0.0.1/',
  // Tabs, newlines and surrounding blanks are removed before reading.
  'http://19\t2.168.1.1/', 'http://192.168\n.1.1/', '  http://10.0.0.1/  ', '\u0000http://10.0.0.1/\u001f',
  'http://10.0.0.1/a\tb', 'h\ttp://10.0.0.1/', 'http://10.0.0.1\r\n:8080/',
  // IPv6 literals, IPv4-mapped among them.
  'http://[::1]/', 'http://[::ffff:127.0.0.1]/', 'http://[::ffff:7f00:1]/', 'http://[fe80::1]/',
  'http://[0:0:0:0:0:ffff:192.168.1.1]:8080/', 'http://[::1/', 'http://[::1]x/',
  'http://[1:2:3:4:5:6:7:8:9]/', 'http://[::192.168.1.1]/', 'http://[1::2::3]/',
  'http://[fe80::1%25eth0]/', 'http://[::127.0.0.01]/', 'http://[2001:DB8::]/',
  'http://[0:0:1:0:0:0:0:0]/', 'http://[1:0:0:2:0:0:0:3]/', 'http://%5B::1%5D/', 'http://[::1]:80/',
  // Names, with and without international characters.
  'http://example.com/', 'http://EXAMPLE.com./', 'http://gateway.local:8722/api/hub/', 'http://ex ample/',
  'http://ex%20ample/', 'http://a<b/', 'http://a%b/', 'http://a^b/', 'http://a|b/',
  'http://xn--nxasmq6b/', 'http://xn--a/', 'http://b\u00fccher.de/', 'http://fa\u00df.de/', 'http://a..b/',
  'http://.a/', 'http://a_b/', 'http://-a-/', 'http://%/', 'http://%zz/', 'http://%c3%bc.de/',
  'http://%ff.de/', 'http://\u00ad/', 'http://a\u200db/', 'http://*.com/', "http://a!$&'()*+,;=b/",
  'http://EXAMPLE.xn--p1ai/', 'http://\u0661.\u0662/', 'http://localhost/', 'http://localhost:3030/',
  // Path, query and fragment encoding and dot segments.
  'http://10.0.0.1/a b?c d#e f', 'http://10.0.0.1/\u00e4?\u00e4#\u00e4', 'http://10.0.0.1/a/./b/../c',
  'http://10.0.0.1/%2e%2E/x', 'http://10.0.0.1/a/..', 'http://10.0.0.1/.', 'http://10.0.0.1?x',
  'http://10.0.0.1#x', "http://10.0.0.1/{}`|'\"<>", "http://10.0.0.1/?'\"<>`{}", "http://10.0.0.1/#'\"<>`{}",
  'http://10.0.0.1/a\u0001b', 'http://10.0.0.1/%zz', 'http://10.0.0.1/\u007f', 'http://10.0.0.1/a/b/../../..',
  'http://10.0.0.1/.%2e/a', 'http://10.0.0.1/a?', 'http://10.0.0.1/a#', 'http://10.0.0.1/rpc?x=a%20b&y=%',
  'http://10.0.0.1/a^b?c^d#e^f', 'foo://h/a^b{}',
  // Other schemes and inputs that are not absolute URLs.
  'https://192.168.1.1/', 'HTTPS://x/', 'ftp://10.0.0.1/', 'ws://10.0.0.1/', 'wss://[::1]/',
  'https://999.1.1.1/', 'file:///etc/passwd', 'file://10.0.0.1/x', 'file://localhost/x', 'file://[::1/',
  'file:c:/x', 'mailto:a@b', 'javascript:alert(1)', 'foo://bar:8080/x', 'foo://[::1/', 'foo://a b/',
  'foo://', 'foo:/x', 'data:text/plain,hi', 'httpx://1.2.3.4/', 'http+unix://x/', '1http://x/',
  '//10.0.0.1/', '10.0.0.1', '', 'http:', 'http://', 'http:///', 'http://:80/', 'http://?/', 'http://#/',
];

const cases = inputs.map((input) => {
  try {
    const u = new URL(input);
    return {
      input, ok: true, href: u.href, protocol: u.protocol, hostname: u.hostname, port: u.port,
      username: u.username, password: u.password,
    };
  } catch {
    return { input, ok: false };
  }
});
process.stdout.write(JSON.stringify({ generator: `node ${process.version}`, cases }, null, 1) + '\n');
