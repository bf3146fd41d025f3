"""Tests of tools/community-server: the service's requests, the token bound
to the session, the faults and the development requests, against the real
server on a free port."""

import hashlib
import html
import http.client
import json
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

SOURCE_DIR = os.environ.get("TREVALON_SOURCE_DIR",
                            os.path.join(os.path.dirname(__file__), "..", ".."))
SERVER = os.path.join(SOURCE_DIR, "tools", "community-server")
EMAIL, PASSWORD = "rider@example.org", "s3cret:with colon"


class Server:
    def __init__(self, *extra):
        self.data = tempfile.mkdtemp(prefix="community-test-")
        self.log = open(os.path.join(self.data, "server.log"), "w+")
        self.process = subprocess.Popen(
            [sys.executable, SERVER, "--port", "0", "--data", self.data,
             "--user", f"{EMAIL}:{PASSWORD}", *extra],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        line = self.process.stdout.readline()
        match = re.fullmatch(r"listening on http://127\.0\.0\.1:(\d+)\n", line)
        if not match:
            self.stop()
            raise RuntimeError(f"server did not start: {line!r}")
        self.port = int(match.group(1))
        self.base = f"http://127.0.0.1:{self.port}"

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stdout.close()
        self.log.close()
        shutil.rmtree(self.data, ignore_errors=True)

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.data, "server.log")) as log:
            return log.read()


def multipart(fields):
    """fields: (name, text) or (name, (filename, bytes)); returns body, type."""
    boundary = "----test" + secrets.token_hex(8)
    out = bytearray()
    for name, value in fields:
        out += f"--{boundary}\r\n".encode()
        if isinstance(value, tuple):
            filename, content = value
            out += (f'Content-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
                    "Content-Type: application/octet-stream\r\n\r\n").encode()
            out += content
        else:
            out += f'Content-Disposition: form-data; name="{name}"\r\n\r\n'.encode()
            out += value.encode()
        out += b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return bytes(out), f"multipart/form-data; boundary={boundary}"


class Client:
    """One browser-like client: keeps the cookies the server sets."""

    def __init__(self, server):
        self.server = server
        self.cookies = {}

    def request(self, method, target, body=None, content_type=None, headers=None):
        url = urllib.parse.urlsplit(target)
        port = url.port or self.server.port
        path = (url.path or "/") + (f"?{url.query}" if url.query else "") if url.scheme else target
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        all_headers = dict(headers or {})
        if self.cookies:
            all_headers["Cookie"] = "; ".join(f"{k}={v}" for k, v in self.cookies.items())
        if content_type:
            all_headers["Content-Type"] = content_type
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        data = response.read()
        for header in response.headers.get_all("Set-Cookie") or []:
            name, _, rest = header.partition("=")
            value = rest.split(";")[0]
            if "Max-Age=0" in header:
                self.cookies.pop(name, None)
            else:
                self.cookies[name] = value
        connection.close()
        return response.status, response.headers, data

    def get(self, target):
        return self.request("GET", target)

    def post(self, target, fields, method="POST"):
        body, content_type = multipart(fields)
        return self.request(method, target, body, content_type)

    def token(self):
        status, _, body = self.get("/session/new.txt")
        assert status == 200, status
        assert len(body) <= 63
        return urllib.parse.unquote(body.decode())

    def login(self, email=EMAIL, password=PASSWORD):
        token = self.token()
        status, _, body = self.post("/session.xml", [
            ("session[email]", email), ("session[password]", password),
            ("authenticity_token", token), ("api_version", "1.00")])
        return token, status, body


def control(server, request):
    status, _, body = Client(server).request("POST", "/_control", json.dumps(request).encode(),
                                             "application/json")
    assert status == 200, body
    return json.loads(body)


def inspect(server, **query):
    suffix = ("?" + urllib.parse.urlencode(query)) if query else ""
    status, _, body = Client(server).get("/_inspect" + suffix)
    assert status == 200
    return json.loads(body)


def element(body, name):
    match = re.search(rf"<{name}>(.*?)</{name}>", body.decode())
    return match.group(1) if match else None


class CommunityServerTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.stop)

    def test_token_is_bound_to_the_session_and_checked_on_every_form(self):
        a, b = Client(self.server), Client(self.server)
        token_a = a.token()
        self.assertEqual(token_a, a.token(), "one token per session")
        token_b = b.token()
        self.assertNotEqual(token_a, token_b)
        fields = [("session[email]", EMAIL), ("session[password]", PASSWORD),
                  ("api_version", "1.00")]
        for client, token in ((a, token_b), (a, None), (Client(self.server), token_a)):
            extra = [("authenticity_token", token)] if token else []
            status, _, body = client.post("/session.xml", fields + extra)
            self.assertEqual(status, 422, body)
        status, _, body = a.post("/session.xml", fields + [("authenticity_token", token_a)])
        self.assertEqual(status, 200)

    def test_token_check_modes_for_a_client_that_lost_its_cookies(self):
        """A key login with the token of a session whose cookie is gone."""
        for mode, expected in (("strict", 422), ("issued", 200), ("off", 200)):
            control(self.server, {"csrf": mode})
            studio = Client(self.server)
            studio.login()
            studio.get("/users/0/edit?from_wizard=true&loginkey=K-" + mode)
            token = studio.token()
            studio.cookies.clear()
            status, _, _ = studio.post("/session.xml", [
                ("expresscode", "K-" + mode), ("authenticity_token", token),
                ("api_version", "1.00")])
            self.assertEqual(status, expected, mode)
        status, _, _ = Client(self.server).post("/session.xml", [
            ("expresscode", "K-off"), ("authenticity_token", "never issued"),
            ("api_version", "1.00")])
        self.assertEqual(status, 200, "off checks nothing")

    def test_login_by_password_reply_and_refusals(self):
        client = Client(self.server)
        control(self.server, {"accounts": {EMAIL: {"username": "Mountain Rider",
                                                   "facebook": "ACCESS", "youtube": "none"}}})
        _, status, body = client.login(password="wrong")
        self.assertEqual(status, 401)
        _, status, body = client.login(email="nobody@example.org")
        self.assertEqual(status, 401)
        _, status, body = client.login()
        self.assertEqual(status, 200)
        self.assertRegex(body.decode(), r"<hash><username>Mountain Rider</username>"
                                        r"<facebook>ACCESS</facebook><youtube>none</youtube></hash>")
        self.assertEqual(inspect(self.server)["sessions"][-1]["logged_in_as"], EMAIL)

    def test_login_key_tied_through_the_edit_page_then_key_login(self):
        key = "a/b=c+d"
        studio = Client(self.server)
        # Not logged in: the page asks for a login and ties nothing.
        studio.get("/users/0/edit?from_wizard=true&loginkey=" + urllib.parse.quote(key))
        self.assertIsNone(inspect(self.server, loginkey=key)["loginkey_account"])
        studio.login()
        status, _, _ = studio.get("/users/0/edit?from_wizard=true&loginkey="
                                  + urllib.parse.quote(key))
        self.assertEqual(status, 200)
        self.assertEqual(inspect(self.server, loginkey=key)["loginkey_account"], EMAIL)

        next_run = Client(self.server)
        token = next_run.token()
        status, _, body = next_run.post("/session.xml", [
            ("expresscode", key), ("authenticity_token", token), ("api_version", "1.00")])
        self.assertEqual(status, 200)
        self.assertEqual(element(body, "username"), "rider")
        status, _, _ = next_run.post("/session.xml", [
            ("expresscode", "unknown"), ("authenticity_token", token), ("api_version", "1.00")])
        self.assertEqual(status, 401)
        # The key never reaches the access log.
        self.assertNotIn("a%2Fb", self.server.log_text())
        self.assertIn("loginkey=[hidden]", self.server.log_text())

    def test_browser_login_on_the_edit_page_ties_the_key(self):
        browser = Client(self.server)
        status, _, page = browser.get("/users/0/edit?from_wizard=true&loginkey=K1")
        def hidden(name):
            found = re.search(rf'name="{name}" value="([^"]+)"'.encode(), page).group(1)
            return html.unescape(found.decode())

        token, return_to = hidden("authenticity_token"), hidden("return_to")
        body = urllib.parse.urlencode({"authenticity_token": token, "return_to": return_to,
                                       "session[email]": EMAIL,
                                       "session[password]": PASSWORD}).encode()
        status, headers, _ = browser.request("POST", "/session", body,
                                             "application/x-www-form-urlencoded")
        self.assertEqual(status, 303)
        self.assertEqual(headers["Location"], "/users/0/edit?from_wizard=true&loginkey=K1")
        browser.get(headers["Location"])
        self.assertEqual(inspect(self.server, loginkey="K1")["loginkey_account"], EMAIL)

    def test_logout_ends_the_session(self):
        client = Client(self.server)
        client.login()
        self.assertEqual(client.get("/videos/new.xml")[0], 200)
        self.assertEqual(client.get("/logout")[0], 200)
        self.assertEqual(client.get("/videos/new.xml")[0], 401)

    def upload_one(self, client, token, quicktime):
        status, _, key = client.get("/videos/new.xml" + ("?ext_mov=true" if quicktime else ""))
        self.assertEqual(status, 200)
        identifier, vidurl, gpsurl = (element(key, n) for n in ("identifier", "vidurl", "gpsurl"))
        self.assertTrue(vidurl.endswith(".mov" if quicktime else ".trm"))
        screenshot = os.urandom(5000) + b"\r\n--not-a-boundary\r\n"
        fields = [("video[identifier]", identifier), ("video[title]", "Ridge run"),
                  ("video[description]", "två\nlines"), ("video[fastest]", "12.500000"),
                  ("video[highest]", "1200"), ("video[screenshot]", ("trwiz1.png", screenshot)),
                  ("video[skin_name]", "Classic"), ("portal", "trevalon"),
                  ("authenticity_token", token)]
        status, headers, _ = client.post("/videos.xml", fields)
        self.assertEqual(status, 201)
        location = headers["Location"]
        movie = os.urandom(3 * 1024 * 1024 + 7)
        track = b"$GPRMC,120000,A,4700.0,N,00800.0,E,10.0,0.0,010120,,*00\r\n"
        for url, body in ((gpsurl, track), (vidurl, movie)):
            status, _, _ = client.request("PUT", url, body, "application/octet-stream")
            self.assertEqual(status, 200)
        status, _, _ = client.post(location + ".xml", [
            ("video[stored]", "true"), ("trwiz", "true"), ("share_to_yt", "true"),
            ("authenticity_token", token)], method="PUT")
        self.assertEqual(status, 200)
        return identifier, fields, screenshot, movie, track

    def test_whole_upload_is_stored_byte_exact_with_every_field(self):
        client = Client(self.server)
        token, _, _ = client.login()
        identifier, fields, screenshot, movie, track = self.upload_one(client, token, True)
        state = inspect(self.server)
        video = state["videos"][0]
        self.assertEqual(video["identifier"], identifier)
        self.assertEqual(video["fields"], [[n, v] for n, v in fields if not isinstance(v, tuple)])
        self.assertEqual(video["files"][0]["sha256"], hashlib.sha256(screenshot).hexdigest())
        self.assertEqual(video["confirmation"], [["video[stored]", "true"], ["trwiz", "true"],
                                                 ["share_to_yt", "true"],
                                                 ["authenticity_token", token]])
        self.assertTrue(video["stored"])
        for kind, body in (("video", movie), ("gps", track)):
            upload = video["uploads"][kind]
            self.assertEqual(upload["size"], len(body))
            with open(upload["path"], "rb") as stored:
                self.assertEqual(stored.read(), body)
        self.assertTrue(video["uploads"]["video"]["path"].endswith("movie.mov"))
        self.assertTrue(state["upload_keys"][0]["quicktime"])

    def test_record_and_confirmation_refusals(self):
        client = Client(self.server)
        token, _, _ = client.login()
        status, _, _ = client.post("/videos.xml", [("video[identifier]", "made-up"),
                                                   ("authenticity_token", token)])
        self.assertEqual(status, 422)
        status, _, key = client.get("/videos/new.xml")
        fields = [("video[identifier]", element(key, "identifier")),
                  ("authenticity_token", token)]
        status, headers, _ = client.post("/videos.xml", fields)
        self.assertEqual(status, 201)
        self.assertEqual(client.post("/videos.xml", fields)[0], 422, "an identifier is used once")
        # Confirming before the uploads arrived is refused.
        status, _, body = client.post(headers["Location"] + ".xml", [
            ("video[stored]", "true"), ("trwiz", "true"), ("authenticity_token", token)], "PUT")
        self.assertEqual(status, 422)
        self.assertIn(b"missing upload", body)
        # An upload address with a wrong secret stores nothing.
        bad = re.sub(r"/uploads/([^/]+)/[^/]+/", r"/uploads/\1/wrong/", element(key, "gpsurl"))
        self.assertEqual(client.request("PUT", bad, b"x")[0], 404)

    def test_update_information_and_files(self):
        control(self.server, {"info": {"trstudio-linux": "3.23.0", "trstudio-win32": None},
                              "files": {"fw.bin": {"text": "FIRMWARE"},
                                        "nosize.bin": {"text": "abc", "size": "none"},
                                        "wrong.bin": {"text": "abc", "size": 10}}})
        client = Client(self.server)
        status, _, body = client.get("/info")
        self.assertEqual(status, 200)
        text = body.decode()
        self.assertIn("<trstudio-linux>3.23.0</trstudio-linux>", text)
        self.assertNotIn("<trstudio-win32>", text)
        self.assertIn(f"<trfirmware-url>{self.server.base}/files/trevalon.bin</trfirmware-url>",
                      text)
        status, headers, body = client.get("/files/fw.bin")
        self.assertEqual((status, headers["Content-Length"], body), (200, "8", b"FIRMWARE"))
        status, headers, body = client.get("/files/nosize.bin")
        self.assertEqual((headers["Content-Length"], body), (None, b"abc"))
        with self.assertRaises(http.client.IncompleteRead):
            client.get("/files/wrong.bin")
        control(self.server, {"info": [["trfirmware-url", "u"], ["trfirmware-version", "9.0"]]})
        self.assertRegex(client.get("/info")[2].decode(),
                         r"<info><trfirmware-url>u</trfirmware-url>"
                         r"<trfirmware-version>9.0</trfirmware-version></info>")

    def test_faults_by_step(self):
        client = Client(self.server)
        token, _, _ = client.login()
        control(self.server, {"faults": ["step=key,no-gpsurl", "step=info,not-xml",
                                         {"step": "token", "status": 503, "times": 2},
                                         "step=logout,drop", "step=record,no-location"]})
        _, _, key = client.get("/videos/new.xml")
        self.assertIsNone(element(key, "gpsurl"))
        self.assertIsNotNone(element(client.get("/videos/new.xml")[2], "gpsurl"), "used once")
        self.assertFalse(client.get("/info")[2].startswith(b"<?xml"))
        self.assertEqual([client.get("/session/new.txt")[0] for _ in range(3)], [503, 503, 200])
        status, headers, _ = client.post("/videos.xml", [
            ("video[identifier]", element(key, "identifier")), ("authenticity_token", token)])
        self.assertEqual(status, 201)
        self.assertIsNone(headers["Location"])
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError)):
            client.get("/logout")
        self.assertEqual(inspect(self.server)["faults"], [])

        # Upload addresses of the fault's choosing, of any scheme, and only
        # for the key replies the fault applies to.
        control(self.server, {"faults": ["step=key,gpsurl=file:///tmp/track.gps",
                                         {"step": "key", "vidurl": "ftp://elsewhere/m.trm"}]})
        _, _, key = client.get("/videos/new.xml")
        self.assertEqual(element(key, "gpsurl"), "file:///tmp/track.gps")
        self.assertEqual(element(key, "vidurl"), "ftp://elsewhere/m.trm")
        _, _, key = client.get("/videos/new.xml")
        self.assertRegex(element(key, "gpsurl"), r"^http://127\.0\.0\.1:\d+/uploads/.+/track\.gps$")
        self.assertRegex(element(key, "vidurl"), r"^http://127\.0\.0\.1:\d+/uploads/.+/movie\.trm$")

    def test_slow_reply_and_command_line_faults(self):
        server = Server("--fault", "step=info,delay=0.5", "--fault", "path=/logout,status=500")
        self.addCleanup(server.stop)
        client = Client(server)
        started = time.monotonic()
        self.assertEqual(client.get("/info")[0], 200)
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        self.assertEqual(client.get("/logout")[0], 500)
        self.assertEqual(client.get("/logout")[0], 200)

    def test_redirection_fault(self):
        control(self.server, {"files": {"fw.bin": {"text": "FIRMWARE"}},
                              "faults": ["step=file,status=302,location=http://elsewhere/fw.bin"]})
        client = Client(self.server)
        status, headers, body = client.get("/files/fw.bin")
        self.assertEqual((status, headers["Location"], body), (302, "http://elsewhere/fw.bin", b""))
        self.assertEqual(client.get("/files/fw.bin")[2], b"FIRMWARE", "used once")

    def test_token_override_and_lower_case_escapes(self):
        control(self.server, {"token": {"encoded": "ab%2Fcd%3d" + "x" * 53,
                                        "trailer": "JUNK"}})
        client = Client(self.server)
        status, _, body = client.get("/session/new.txt")
        self.assertEqual(body, ("ab%2Fcd%3d" + "x" * 53 + "JUNK").encode())
        token = "ab/cd=" + "x" * 53
        status, _, _ = client.post("/session.xml", [
            ("session[email]", EMAIL), ("session[password]", PASSWORD),
            ("authenticity_token", token), ("api_version", "1.00")])
        self.assertEqual(status, 200)
        control(self.server, {"token_escape": "lower"})
        body = Client(self.server).get("/session/new.txt")[2].decode()
        self.assertNotRegex(body, r"%[0-9a-f]?[A-F]")

    def test_echo_reports_the_request_as_received(self):
        client = Client(self.server)
        status, _, body = client.request(
            "PUT", "/_echo?save=1", *multipart([("b", "2"), ("a", "1"), ("f", ("x.png", b"\0\1"))]),
            headers={"Authorization": "Basic dGVzdDp0ZXN0"})
        lines = body.decode().splitlines()
        self.assertIn("method PUT", lines)
        self.assertIn("authorization Basic dGVzdDp0ZXN0", lines)
        parts = [l for l in lines if l.startswith(("field", "file"))]
        self.assertEqual(parts[:2], ["field b=2", "field a=1"])
        file_line, _, saved = parts[2].partition(" saved=")
        self.assertEqual(file_line, "file f filename=x.png content-type=application/octet-stream"
                                    " size=2 sha256=" + hashlib.sha256(b"\0\1").hexdigest())
        with open(saved, "rb") as part:
            self.assertEqual(part.read(), b"\0\1")


if __name__ == "__main__":
    unittest.main()
