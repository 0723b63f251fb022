"""A loopback port that was free a moment ago, below the range the system hands out to outgoing
connections: a port of that range, free a moment ago, may be taken by a client of a test running
beside this one before the server under test binds it. Run as a program, it prints one."""
import random
import socket


def free_port():
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    while True:
        port = random.randrange(10000, max(low, 10001))
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


if __name__ == "__main__":
    print(free_port())
