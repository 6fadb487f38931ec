#!/usr/bin/env python3
"""The netplay script sockets between two KorvaneDev.exe processes (Wine) on 127.0.0.1.

Both programs run the script module scripts/korv_netsock.c (compiled by each program's own script host at
start-up) in a session of the scripts' data channel ("NetDevice" 3) over the real Winsock plug-in, on a port
picked free at test time, both with the blitter demo loaded. The host's module sends its word to every client and the
client's to the host, each on its tick, through the real session; each data handler logs what arrived, from
which client index and under which key, so the host's log holds the client's word and the client's the
host's. The host's module also logs its client's player label. The client runs from a copy of the program
folder so that each process has its own log.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'tools'))
from wine_checks import check, program_test_args, wine_path  # noqa: E402
sys.path.insert(0, HERE)
from korvane_dev_netplay import close_all, kill_all, prepare_pair, read  # noqa: E402
from korvane_dev_tools import wait_for  # noqa: E402

SCRIPT = 'korv_netsock'
HOST_WORD, GUEST_WORD = '484F5354', '47554553'  # "HOST", "GUES"


def config(path, name):
    doc = {'KorvaneConfig': {'VideoPlugin': 'Korvane_Video_Null', 'AudioPlugin': 'Korvane_Audio_Null',
                             'InputPlugin': 'Korvane_Input_Script', 'ScriptsEnabled': [SCRIPT],
                             'Network': {'NetDevice': 3, 'NetName': name, 'NetNoPause': 1}}}
    with open(path, 'w') as f:
        json.dump(doc, f)
    return path


def main(a):
    runner = [a.runner] if a.runner else []
    demo = wine_path(os.path.join(a.testdata, 'console-sdk', 'blitcook.cof'))
    scripts = os.path.join(a.bin, 'Scripts')
    shutil.copy(os.path.join(HERE, 'scripts', SCRIPT + '.c'), os.path.join(scripts, SCRIPT + '.c'))
    client_bin, host_log, client_log, port, env = prepare_pair(a)
    common = ['-logging', '-localdata', '-netport', str(port)]
    procs = []
    try:
        procs.append(subprocess.Popen(
            runner + [os.path.join(a.bin, 'KorvaneDev.exe'), demo, '-netlisten',
                      '-cfgpathabs', wine_path(config(os.path.join(a.scratch, 'host.korvcfg'), 'Host'))] + common,
            cwd=a.bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        check(wait_for(lambda: 'Netplay: listen on port %d opened.' % port in read(host_log), 90),
              'the host listens on port %d' % port)
        check('netsock: registered' in read(host_log), "the host's program compiled and loaded the module")
        procs.append(subprocess.Popen(
            runner + [os.path.join(client_bin, 'KorvaneDev.exe'), demo, '-netconnect', '127.0.0.1',
                      '-cfgpathabs', wine_path(config(os.path.join(a.scratch, 'client.korvcfg'), 'Guest'))] + common,
            cwd=client_bin, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        check(wait_for(lambda: 'Netplay: connect on port %d opened.' % port in read(client_log), 90),
              'the client connects to 127.0.0.1:%d' % port)
        check(wait_for(lambda: 'netsock: from 00000001 key 0000004B value ' + GUEST_WORD in read(host_log), 60),
              "the host's data handler got the client's word from client 1 under key 75")
        check(wait_for(lambda: 'netsock: from 00000000 key 0000004B value ' + HOST_WORD in read(client_log), 60),
              "the client's data handler got the host's word from client 0 under key 75")
        check('netsock: player 00000001 is ' in read(host_log) and 'Guest' in read(host_log).split(
              'netsock: player 00000001 is ')[1].split('\n')[0], "the host's module read its client's label")
        for p in procs:
            check(p.poll() is None, 'both programs still run')
        close_all(a, runner, env, procs)
    finally:
        kill_all(procs)
        for ext in ('.c', '.korvcvm', '.def'):
            path = os.path.join(scripts, SCRIPT + ext)
            if os.path.exists(path):
                os.remove(path)
    return 0


if __name__ == '__main__':
    args = program_test_args(argparse.ArgumentParser())
    if args is None:
        sys.exit(1)
    try:
        sys.exit(main(args))
    except AssertionError as e:
        print('FAILED:', e)
        sys.exit(1)
